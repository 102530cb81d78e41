// Registers of the high-performance series' flash controller (series 3271), as offsets from the
// controller base 0x52002004, and of its OTP controller at 0x40022800.
#pragma once

#include <cstdint>

namespace qz::sim::hpfmc {

inline constexpr uint32_t kControllerBase = 0x52002004;
// The block the controller answers in: from 0x52002000, with the identification words at
// 0x52002100 and 0x52002104.
inline constexpr uint32_t kWindowBase = 0x52002000;
inline constexpr uint32_t kWindowSpan = 0x200;
inline constexpr uint32_t kWindowLead = kControllerBase - kWindowBase;

inline constexpr uint32_t kKey = 0x00;
inline constexpr uint32_t kObKey = 0x04;
inline constexpr uint32_t kCtl = 0x08;
inline constexpr uint32_t kStat = 0x0C;
inline constexpr uint32_t kAddr = 0x10;
inline constexpr uint32_t kObCtl = 0x14;
inline constexpr uint32_t kOptionStatus = 0x18;
inline constexpr uint32_t kOptionWord = 0x1C;
inline constexpr uint32_t kDcrpArea = 0x24;
inline constexpr uint32_t kDcrpSetup = 0x28;
inline constexpr uint32_t kScrArea = 0x2C;
inline constexpr uint32_t kScrSetup = 0x30;
inline constexpr uint32_t kWriteProtect = 0x38;
// Further option words that keep what is written while the options are open.
inline constexpr uint32_t kPlainOptionWords[] = {0x3C, 0x40, 0x4C, 0x50};

inline constexpr uint32_t kCtlLock = 1u << 0;
inline constexpr uint32_t kCtlPg = 1u << 1;
inline constexpr uint32_t kCtlSectorErase = 1u << 2;
inline constexpr uint32_t kCtlMassErase = 1u << 3;
inline constexpr uint32_t kCtlStart = 1u << 7;
inline constexpr uint32_t kStatBusy = 1u << 0;
inline constexpr uint32_t kStatEnd = 1u << 16;
inline constexpr uint32_t kStatWpErr = 1u << 17;
inline constexpr uint32_t kStatProgErr = 1u << 18;  // a flash word programmed a second time
inline constexpr uint32_t kStatClearable = 0x47870000;
inline constexpr uint32_t kObCtlLock = 1u << 0;
inline constexpr uint32_t kObCtlStart = 1u << 1;
inline constexpr uint32_t kAreaRemove = 0x10002;     // set-up bits that remove an area at option start
inline constexpr uint32_t kNoDcrpArea = 0x000007FF;  // start 0x7FF, end 0: no area
inline constexpr uint32_t kNoScrArea = 0x00000FFF;
inline constexpr uint32_t kReadProtectShift = 8;
inline constexpr uint8_t kReadProtectNone = 0xAA;
inline constexpr uint32_t kFactoryOptionWord = 0xFFFFAAFF;
inline constexpr uint32_t kKey1 = 0x45670123;
inline constexpr uint32_t kKey2 = 0xCDEF89AB;
inline constexpr uint32_t kOptionKey1 = 0x08192A3B;
inline constexpr uint32_t kOptionKey2 = 0x4C5D6E7F;
inline constexpr uint32_t kFlashWordBytes = 32;

// The OTP controller: control, address and flag words, data words from +0x14.
inline constexpr uint32_t kOtpBlockBase = 0x40022000;  // the block it sits in reads as zero
inline constexpr uint32_t kOtpBlockSpan = 0x1000;
inline constexpr uint32_t kOtpCtl = 0x800;
inline constexpr uint32_t kOtpAddr = 0x804;
inline constexpr uint32_t kOtpFlags = 0x80C;
inline constexpr uint32_t kOtpData = 0x814;
inline constexpr uint32_t kOtpCtlStart = 1u << 0;
inline constexpr uint32_t kOtpCtlEnable = 1u << 1;  // access enable, for reads and writes
inline constexpr uint32_t kOtpFlagWritten = 1u << 1;
inline constexpr uint32_t kOtpFlagReadDone = 1u << 2;
inline constexpr uint32_t kOtpBytes = 48;

}  // namespace qz::sim::hpfmc
