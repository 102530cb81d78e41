// Words in byte buffers in the chip's order (lowest byte first), whatever the host's order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::targets {

// The value of the `count` bytes (at most 4) at `bytes`, lowest first; absent high bytes are 0.
constexpr uint32_t LoadLe(const uint8_t* bytes, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count && i < 4; ++i) {
        value |= uint32_t(bytes[i]) << (8 * i);
    }
    return value;
}

constexpr uint32_t LoadLe32(const uint8_t* bytes) {
    return LoadLe(bytes, 4);
}

constexpr uint32_t LoadLe16(const uint8_t* bytes) {
    return LoadLe(bytes, 2);
}

}  // namespace qz::targets
