// Registers of the series 32203: the chip words its connect and reset steps touch, the two flash
// banks' controllers (offsets from a bank's registers, kBankStride apart) with the bits the class
// uses, and the option pages.
#pragma once

#include <cstdint>

#include "targets/fmc_steps.h"

namespace qz::targets::dual {

inline constexpr uint32_t kBankPrepWord = 0x4900101C;
inline constexpr uint32_t kBankPrepBit = 1u << 13;
inline constexpr uint32_t kResetPrepBit = 1u << 30;
inline constexpr uint32_t kPowerWord = 0x40007000;
inline constexpr uint32_t kPowerWordValue = 0xB0FF3000;
inline constexpr uint32_t kIdWord0 = 0x490020D0;
inline constexpr uint32_t kIdWord1 = 0x490020D4;
inline constexpr uint32_t kFreezeWord = 0xE00E1004;
inline constexpr uint32_t kFreezeBits = 0x000C007C;

inline constexpr uint32_t kBankStride = 0x100;
inline constexpr uint32_t kKey = 0x00;
inline constexpr uint32_t kStat = 0x04;
inline constexpr uint32_t kCtl = 0x08;
inline constexpr uint32_t kAddr = 0x0C;
inline constexpr uint32_t kDataLow = 0x10;
inline constexpr uint32_t kDataHigh = 0x14;
inline constexpr uint32_t kOptionStatus = 0x1C;
inline constexpr uint32_t kStatBusy = 1u << 0;
inline constexpr uint32_t kStatFlags = 0x16;
inline constexpr uint32_t kStatEraseErrors = 0x12;
inline constexpr uint32_t kCtlPg = 1u << 0;
inline constexpr uint32_t kCtlPer = 1u << 1;
inline constexpr uint32_t kCtlMer = 1u << 2;
inline constexpr uint32_t kCtlOperations = kCtlPg | kCtlPer | kCtlMer;
inline constexpr uint32_t kCtlStart = 0x40;
inline constexpr uint32_t kCtlLock = 0x80;
inline constexpr uint32_t kCtlStaleBits = 0x10105;
inline constexpr uint32_t kProtectionBits = 0x6;

inline constexpr uint32_t kOptionPage = 0x1FFF8800;
inline constexpr uint32_t kHsmOptionWord = 0x1FFFF880;
inline constexpr uint32_t kOptionPageBytes = 56;
inline constexpr uint32_t kOptionImageBank0Bytes = 54;
inline constexpr uint8_t kReadProtectNone = 0xA5;
inline constexpr int32_t kHsmCoreAP = 2;
inline constexpr uint32_t kMainRunStart = 0x24010000;
inline constexpr uint32_t kHsmSram = 0x25000000;

// A bank's controller map; a wait for idle reads STAT at most 100 times.
inline constexpr fmcsteps::ControllerMap kBankMap{kKey, kStat, kCtl, kStatBusy, kCtlLock, 100};

}  // namespace qz::targets::dual
