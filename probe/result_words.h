// The probe library's result words (0 is success; callers test zero or nonzero).
#pragma once

#include <cstdint>

namespace qz::probe {

inline constexpr uint32_t kResultOk = 0;
inline constexpr uint32_t kResultMissing = 1;  // a needed object is missing, or not found
inline constexpr uint32_t kResultSwitchFailed = 0x100;
inline constexpr uint32_t kResultNoReply = 0x300;
inline constexpr uint32_t kResultWriteFailed = 0x400;
inline constexpr uint32_t kResultOpenFailed = 0x600;
inline constexpr uint32_t kResultStopped = 0x700;  // the stop request ended the wait for a reply
inline constexpr uint32_t kResultTransferConfigureRefused = 0x1017;
inline constexpr uint32_t kResultConnectRefused = 0x1002;  // DAP_Connect answered port 0
inline constexpr uint32_t kResultTransferClass = 0x20000000;
inline constexpr uint32_t kResultBadArgument = 0x20020000;
inline constexpr uint32_t kResultPowerUpTimeout = 0x20030000;
inline constexpr uint32_t kResultAbortFailed = 0x20040000;
inline constexpr uint32_t kResultErrorCleared = 0x20050000;
inline constexpr uint32_t kResultIdentifySwitchFailed = 0x20070000;

}  // namespace qz::probe
