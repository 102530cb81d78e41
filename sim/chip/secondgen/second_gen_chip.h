// The chip assembly's choice of the second-generation flash controller (series 32305 and
// 32305L), and the way to find it on a chip.
#pragma once

#include <memory>
#include <string>

#include "chipdb/chip_models.h"
#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/secondgen/second_gen_fmc.h"

namespace qz::sim {

// Puts the second-generation controller in `chip` (with the identification words of
// `chip.fmcIdWords` in its register window); the small-areas variation halves its protection areas.
void FitSecondGenController(ClassicChipConfig& chip, const chipdb::ChipModel& model);

// The chip's second-generation controller, or null.
SecondGenFmc* SecondGenFmcOf(ClassicChip& chip);

}  // namespace qz::sim
