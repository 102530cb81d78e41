// The QSPI controller of the flashless series-32101 parts (offsets from ActiveQSPIBase) and the
// serial-flash instructions the host sends through it.
#pragma once

#include <cstdint>

namespace qz::targets::qspi {

inline constexpr uint32_t kCtl = 0x00;
inline constexpr uint32_t kDcfg = 0x04;
inline constexpr uint32_t kStat = 0x08;
inline constexpr uint32_t kStatc = 0x0C;
inline constexpr uint32_t kDtlen = 0x10;
inline constexpr uint32_t kTcfg = 0x14;
inline constexpr uint32_t kAddr = 0x18;
inline constexpr uint32_t kAlte = 0x1C;
inline constexpr uint32_t kData = 0x20;
inline constexpr uint32_t kPollMask = 0x24;
inline constexpr uint32_t kPollMatch = 0x28;
inline constexpr uint32_t kPollIntervalRegister = 0x2C;

inline constexpr uint32_t kCtlEnable = 1u << 0;
inline constexpr uint32_t kCtlBusy = 1u << 14;
inline constexpr uint32_t kCtlPollModes = 3u << 22;  // stop on match, match on any bit
inline constexpr uint32_t kCtlStopOnMatch = 1u << 22;
inline constexpr uint32_t kCtlInitial = 0x300;
inline constexpr uint32_t kCtlKeep = 0x00FFFFEF;
inline constexpr uint32_t kCtlPrescaler6 = 6u << 24;
inline constexpr uint32_t kCtlBit4 = 1u << 4;
inline constexpr uint32_t kDcfgKeep = 0xFFE0F8FE;
inline constexpr uint32_t kDcfgSize27 = 27u << 16;
inline constexpr uint32_t kDcfgCsHigh1 = 0x100;
inline constexpr uint32_t kStatTransferComplete = 1u << 1;
inline constexpr uint32_t kStatFifoReady = 1u << 2;
inline constexpr uint32_t kStatMatch = 1u << 3;

// Transfer configuration fields.
inline constexpr uint32_t kInstructionModeShift = 8;
inline constexpr uint32_t kAddressModeShift = 10;
inline constexpr uint32_t kAddressSizeShift = 12;
inline constexpr uint32_t kAlternateModeShift = 14;
inline constexpr uint32_t kAlternateSizeShift = 16;
inline constexpr uint32_t kDummyShift = 18;
inline constexpr uint32_t kDataModeShift = 24;
inline constexpr uint32_t kFunctionalModeMask = 0x0C000000;
inline constexpr uint32_t kIndirectWrite = 0;
inline constexpr uint32_t kIndirectRead = 0x04000000;
inline constexpr uint32_t kAutoPolling = 0x08000000;
inline constexpr uint32_t kMemoryMapped = 0x0C000000;
inline constexpr uint32_t kOneLine = 1;
inline constexpr uint32_t kAddress24 = 2;

// Serial-flash instructions and status bits.
inline constexpr uint32_t kWriteEnable = 0x06;
inline constexpr uint32_t kReadStatus = 0x05;
inline constexpr uint32_t kPageProgram = 0x02;
inline constexpr uint32_t kSectorErase = 0x20;
inline constexpr uint32_t kChipErase = 0xC7;
inline constexpr uint32_t kReadId = 0x9F;
inline constexpr uint32_t kFlashBusy = 1u << 0;
inline constexpr uint32_t kFlashWriteEnabled = 1u << 1;
inline constexpr uint32_t kPollInterval = 16;
inline constexpr uint32_t kFlashPageBytes = 256;
inline constexpr uint32_t kSectorBytes = 4096;
inline constexpr uint32_t kLargestSizeCode = 24;  // what 24-bit addresses reach

// Words the host sets around QSPI work: the clock unit's (offsets from RCUBase) and the word at
// 0x500A0030.
inline constexpr uint32_t kRcuQspiClock = 0x30;
inline constexpr uint32_t kRcuQspiReset = 0x38;
inline constexpr uint32_t kRcuQspiClockValue = 0x80;
inline constexpr uint32_t kRcuQspiResetValue = 2;
inline constexpr uint32_t kSecurityWord = 0x500A0030;
inline constexpr uint32_t kSecurityWordQspi = 0x01000000;

}  // namespace qz::targets::qspi
