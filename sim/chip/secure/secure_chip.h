// The series-32101 chip (Armv8-M with TrustZone), and its flashless variant (the controller
// with its e-fuses but no flash; a serial flash behind the QSPI controller, qspi_controller.h,
// with the word 0x500A0030 kept as written), on the classic chip assembly: its flash
// controller with the secure twin (secure_fmc.h), the secure aliases of SRAM (0x30000000), of
// the watchdog (0x50003000) and of the System Control Space (0xE002E000), and its clock unit at
// 0x40023800 / 0x50023800 with plain registers (the low-speed oscillator's ready bit, bit 1 of
// +0x74, follows its enable, bit 0).
#pragma once

#include <string>

#include "chipdb/chip_models.h"
#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/secure/secure_fmc.h"

namespace qz::sim {

// Fits the secure controller (with the QSPI serial flash for a flashless part) and the aliases.
void FitSecureController(ClassicChipConfig& chip, const chipdb::ChipModel& model);

// The chip's series controller when it is the 32101's; null otherwise.
SecureFmc* SecureFmcOf(ClassicChip& chip);

}  // namespace qz::sim
