// Result words of the probe library's debug layers: 0 is success, everything else a failure
// that callers pass up unchanged unless a class word is OR-ed in where the error arises.
#pragma once

#include <cstdint>

namespace qz::probe {

inline constexpr uint32_t kDapOk = 0;
inline constexpr uint32_t kDapMissing = 1;           // needed object missing, scan or mode failure
inline constexpr uint32_t kDapSwitchFailed = 0x100;  // switching sequence or chain scan failed
inline constexpr uint32_t kDapNoReply = 0x300;
inline constexpr uint32_t kDapWriteFailed = 0x400;
inline constexpr uint32_t kDapConfigureRefused = 0x1017;

inline constexpr uint32_t kDapClassTransfer = 0x20000000;  // refused transfer, ack in the low byte
inline constexpr uint32_t kDapBadArgument = 0x20020000;
inline constexpr uint32_t kDapPowerTimeout = 0x20030000;
inline constexpr uint32_t kDapClassAbort = 0x20040000;
inline constexpr uint32_t kDapClassCleared = 0x20050000;
inline constexpr uint32_t kDapClassIdentify = 0x20070000;

// SWD/JTAG acknowledge values as CMSIS-DAP reports them in bits 2:0 of a transfer response.
inline constexpr uint8_t kAckOk = 1;
inline constexpr uint8_t kAckWait = 2;
inline constexpr uint8_t kAckFault = 4;
inline constexpr uint8_t kAckNone = 7;

inline constexpr uint32_t ResultClass(uint32_t word) {
    return word & 0xFFFF0000u;
}

// How target identification failures are reported to callers of the device list.
inline constexpr uint32_t ComposeIdentifyFailure(uint32_t cause) {
    return (cause & kDapSwitchFailed) ? (cause | kDapClassIdentify) : (cause | kDapClassTransfer);
}

}  // namespace qz::probe
