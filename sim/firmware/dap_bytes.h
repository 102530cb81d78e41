// Little-endian field access for the command handlers, bounded by the span.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qz::sim {

inline uint32_t Le32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
inline uint16_t Le16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
inline void PutLe32(std::span<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    }
}
inline void PutLe16(std::span<uint8_t> b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// A reply of command byte and status byte.
inline size_t StatusReply(std::span<uint8_t> reply, uint8_t command, uint8_t status) {
    if (reply.size() < 2) {
        return 0;
    }
    reply[0] = command;
    reply[1] = status;
    return 2;
}

}  // namespace qz::sim
