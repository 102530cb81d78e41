// The chip assembly's choice of the 3273 variant of the second-generation flash controller, and
// the way to find it on a chip.
#pragma once

#include <string>

#include "chipdb/chip_models.h"
#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/secondgen/second_gen_3273_fmc.h"

namespace qz::sim {

// Puts the 3273 controller in `chip`, with the unique id at the series' address in place of the
// classic information block and its watchdog oscillator at clock unit +0x74.
void FitSecondGen3273Controller(ClassicChipConfig& chip, const chipdb::ChipModel& model);

// The chip's 3273 controller, or null.
SecondGen3273Fmc* SecondGen3273FmcOf(ClassicChip& chip);

}  // namespace qz::sim
