// Registers of the series 3271 controller (offsets from ControllerBase), its OTP controller
// (offsets from OptionRegBase) and the bits the class uses.
#pragma once

#include <cstdint>

namespace qz::targets::hp {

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

// A mask belongs to one register: bit 0 is the lock in kCtl and kObCtl but the busy flag in kStat,
// so it must not be paired with another register's offset.
inline constexpr uint32_t kCtlLock = 1u << 0;
inline constexpr uint32_t kCtlPg = 1u << 1;
inline constexpr uint32_t kCtlPageErase = 1u << 2;
inline constexpr uint32_t kCtlMassErase = 1u << 3;
inline constexpr uint32_t kCtlStart = 0x80;
inline constexpr uint32_t kStatBusy = 1u << 0;
inline constexpr uint32_t kStatWpErr = 1u << 17;
// Covers bits 16 to 18, 23 to 26 and 30. That includes kStatWpErr (bit 17) but not kStatBusy (bit
// 0), so a test against this mask says nothing about a running operation.
inline constexpr uint32_t kStatFlags = 0x47870000;  // every flag, written to clear them
inline constexpr uint32_t kObCtlLock = 1u << 0;
inline constexpr uint32_t kObCtlStart = 1u << 1;
inline constexpr uint32_t kAreaRemove = 0x10002;
inline constexpr uint32_t kRemoveWriteProtect = 0x3FFFFFFF;
inline constexpr uint8_t kReadProtectNone = 0xAA;
// Shift and mask describe the same field, bits 8 to 15: kReadProtectNone placed there is 0xAA << 8
// = 0xAA00, and (0xAA00 & 0xFF00) >> 8 gives 0xAA back.
inline constexpr uint32_t kReadProtectShift = 8;
inline constexpr uint32_t kReadProtectMask = 0xFF00;
inline constexpr uint32_t kFlashWordBytes = 32;

// These count from the other base: 0x04 and 0x0C are also the values of kObKey and kStat, so
// adding the wrong base reaches a different register.
inline constexpr uint32_t kOtpAddr = 0x04;
inline constexpr uint32_t kOtpFlags = 0x0C;
inline constexpr uint32_t kOtpCtlStart = 1u << 0;
inline constexpr uint32_t kOtpCtlEnable = 1u << 1;
inline constexpr uint32_t kOtpFlagWritten = 1u << 1;
inline constexpr uint32_t kOtpFlagReadDone = 1u << 2;
inline constexpr uint32_t kOtpAddrWrite = 0x1000;  // four bytes (the byte count from bit 10)
inline constexpr int32_t kOtpFlagReads = 101;

inline constexpr const char* kBusyOrWpErr = "FMC_STAT BSY or WPERR!";
inline constexpr const char* kOptionsDidNotWork = "Option bytes configuration did not work.";
inline constexpr const char* kHaltFailed = "Halt CPU failed!";
inline constexpr const char* kSetFailed = "Fail to set option bytes";

}  // namespace qz::targets::hp
