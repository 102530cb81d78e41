// Registers and bits of the classic two-bank flash controller, as offsets from ActiveFMCBase.
// The bank-1 registers repeat the bank-0 layout 0x40 higher.
#pragma once

#include <cstdint>

#include "targets/fmc_steps.h"

namespace qz::targets::classicfmc {

inline constexpr uint32_t kFmcKey0 = 0x04;
inline constexpr uint32_t kFmcObKey = 0x08;
inline constexpr uint32_t kFmcStat0 = 0x0C;
inline constexpr uint32_t kFmcCtl0 = 0x10;
inline constexpr uint32_t kFmcAddr0 = 0x14;
inline constexpr uint32_t kFmcObStat = 0x1C;
inline constexpr uint32_t kFmcKey1 = 0x44;
inline constexpr uint32_t kFmcStat1 = 0x4C;
inline constexpr uint32_t kFmcCtl1 = 0x50;
inline constexpr uint32_t kFmcAddr1 = 0x54;

// STAT0 / STAT1; the error and end flags are cleared by writing 1.
inline constexpr uint32_t kFmcStatBusy = 1u << 0;
inline constexpr uint32_t kFmcStatPgErr = 1u << 2;
inline constexpr uint32_t kFmcStatWpErr = 1u << 4;
inline constexpr uint32_t kFmcStatEndF = 1u << 5;
inline constexpr uint32_t kFmcStatErrors = kFmcStatPgErr | kFmcStatWpErr;
inline constexpr uint32_t kFmcStatFlags = kFmcStatErrors | kFmcStatEndF;

// CTL0 / CTL1.
inline constexpr uint32_t kFmcCtlPg = 1u << 0;
inline constexpr uint32_t kFmcCtlPer = 1u << 1;
inline constexpr uint32_t kFmcCtlMer = 1u << 2;
inline constexpr uint32_t kFmcCtlObPg = 1u << 4;
inline constexpr uint32_t kFmcCtlObEr = 1u << 5;
inline constexpr uint32_t kFmcCtlStart = 1u << 6;
inline constexpr uint32_t kFmcCtlLk = 1u << 7;
inline constexpr uint32_t kFmcCtlObWen = 1u << 9;

// OBSTAT.
inline constexpr uint32_t kFmcObStatReadProtect = 1u << 1;

// Bank 0's map, as the RISC-V series use it.
inline constexpr fmcsteps::ControllerMap kBank0Map{kFmcKey0,     kFmcStat0, kFmcCtl0,
                                                   kFmcStatBusy, kFmcCtlLk, 1001};

// Option-byte image: the read-protection byte and its complement.
inline constexpr uint8_t kReadProtectNone = 0xA5;

}  // namespace qz::targets::classicfmc
