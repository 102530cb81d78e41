// The chip assemblies of the high-performance series (3271) and the dual-core series (32203).
// 3271: its flash controller and OTP controller, SRAM at 0x24000000 with the further SRAM at
// 0x30000000, the unique id at 0x1FF0F7E8, the watchdog at 0x58004800 with its clock words at
// 0x58024448 and 0x58024474, and the debug-freeze words at 0xE00E1004, 0xE0042034 and
// 0xE0042054. 32203 (main core): the two-bank controller, the 3271's OTP controller, the bank
// preparation words 0x4900101C and 0x40007000, SRAM at 0x24000000 and the HSM core's SRAM at
// 0x25000000, the unique id at 0x1FFF7A10; the 3271's controller block and clock words read as
// zero and ignore writes. The HSM core (MakeHsmCore) sits on a bus view of its own.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "chipdb/chip_models.h"
#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/dual/dual_fmc.h"
#include "sim/chip/dual/hsm_core.h"
#include "sim/chip/hp/hp_fmc.h"

namespace qz::sim {

// Fits `chip` with the high-performance controller and its devices; the controller shows
// `idWords` as the chip's identification words.
void FitHighPerfChip(ClassicChipConfig& chip, const chipdb::ChipModel& model,
                     const std::array<uint32_t, 2>& idWords);

// Fits `chip` with the dual-core controller, the HSM core's SRAM and their devices; the
// controller shows `idWords` as the chip's identification words.
void FitDualCoreChip(ClassicChipConfig& chip, const chipdb::ChipModel& model,
                     const std::array<uint32_t, 2>& idWords);

// The chip's high-performance flash controller and OTP controller, or null.
HpFmc* HpFmcOf(ClassicChip& chip);
HpOtpController* HpOtpOf(ClassicChip& chip);
DualFmc* DualFmcOf(ClassicChip& chip);

// The HSM core of a 32203 chip mapped on `bus` (null for other chips): the main core's CPU, its
// vectors in HSM area A, its own view of the two-bank controller. The HSM core's SRAM.
std::unique_ptr<HsmCore> MakeHsmCore(ClassicChip& chip, MemoryBus& bus);
inline constexpr uint32_t kHsmSramBase = 0x25000000;

}  // namespace qz::sim
