// The chip assembly of the high-performance series (3271): its flash controller and OTP
// controller, SRAM at 0x24000000 with the further SRAM at 0x30000000, the unique id at
// 0x1FF0F7E8, the watchdog at 0x58004800 with its clock words at 0x58024448 and 0x58024474, and
// the debug-freeze words at 0xE00E1004, 0xE0042034 and 0xE0042054.
#pragma once

#include <string>

#include "chipdb/chip_models.h"
#include "sim/chip/classic_chip.h"
#include "sim/chip/hp_fmc.h"

namespace qz::sim {

bool IsHighPerfClass(const std::string& className);

// Fits `chip` for a 3271 part; other classes are left alone.
void FitHighPerfChip(ClassicChipConfig& chip, const std::string& className, const chipdb::ChipModel& model);

// The chip's high-performance flash controller and OTP controller, or null.
HpFmc* HpFmcOf(ClassicChip& chip);
HpOtpController* HpOtpOf(ClassicChip& chip);

}  // namespace qz::sim
