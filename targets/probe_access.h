// The target families' word and memory access through the probe library, as small helpers that
// say true on success (the library's word 0). After a stop request no exchange is started: each
// helper fails at once, so the loops over them end at their next step.
#pragma once

#include <cstdint>

#include "QZDap.h"
#include "platform/stop_request.h"

namespace qz::targets {

inline bool ReadWord(uint32_t address, uint32_t& value) {
    return !qz::platform::StopIsRequested() && QZDAP_ReadD32(address, &value) == 0;
}
inline bool WriteWord(uint32_t address, uint32_t value) {
    return !qz::platform::StopIsRequested() && QZDAP_WriteD32(address, value) == 0;
}
// Any alignment and length; true when every byte was written.
inline bool WriteMemory(uint32_t address, const uint8_t* data, uint32_t length) {
    uint32_t at = address;
    return !qz::platform::StopIsRequested() && QZDAP_WriteMem(&at, const_cast<uint8_t*>(data), length, 0) == 0;
}
inline bool ReadMemory(uint32_t address, uint8_t* data, uint32_t length) {
    uint32_t at = address;
    return !qz::platform::StopIsRequested() && QZDAP_ReadMem(&at, data, length) == 0;
}

}  // namespace qz::targets
