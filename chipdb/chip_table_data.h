// The generated arrays behind chip_table.h and chip_models.h (internal to qz_chiptable).
#pragma once

#include <cstddef>

#include "chipdb/chip_models.h"
#include "chipdb/chip_table.h"

namespace qz::chipdb {

extern const ChipRecord kChipRecords[];
extern const size_t kChipRecordCount;
extern const ChipModel kChipModels[];
extern const size_t kChipModelCount;

}  // namespace qz::chipdb
