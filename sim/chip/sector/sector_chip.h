// The parts of series 3215 and 3219 in a chip assembly: their sector controller (from the
// chip table's sector layout) and the unique id where these series keep it.
#pragma once

#include <memory>
#include <string>

#include "chipdb/chip_table.h"
#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/sector/sector_fmc.h"

namespace qz::sim {

// Puts the sector controller (`series` picks its register set) in place of the classic one and
// the unique id at 0x1FFF7A10 (the classic information block is left out).
void FitSectorController(ClassicChipConfig& chip, const chipdb::ChipRecord& record, SectorSeries series);

// The sector controller of an assembled chip, or none.
SectorFmc* SectorControllerOf(ClassicChip& chip);

}  // namespace qz::sim
