// Acknowledge values and the composition of result words in the probe library's debug layers.
#pragma once

#include <cstdint>

#include "probe/result_words.h"

namespace qz::probe {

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
    return (cause & kResultSwitchFailed) ? (cause | kResultIdentifySwitchFailed)
                                         : (cause | kResultTransferClass);
}

}  // namespace qz::probe
