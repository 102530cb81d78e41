// Words in byte buffers in the chip's order (lowest byte first), whatever the host's order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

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

// Writes the `count` lowest bytes of `value` (at most 4) at `bytes`, lowest first.
constexpr void StoreLe(uint8_t* bytes, uint32_t value, size_t count) {
    for (size_t i = 0; i < count && i < 4; ++i) {
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

constexpr void StoreLe32(uint8_t* bytes, uint32_t value) {
    StoreLe(bytes, value, 4);
}

// Word `index` of a byte image; its bytes past the image's end read as erased (0xFF).
inline uint32_t ImageWordOrErased(std::span<const uint8_t> image, size_t index) {
    uint32_t word = 0xFFFFFFFF;
    const size_t at = 4 * index;
    if (at < image.size()) {
        const size_t count = std::min<size_t>(4, image.size() - at);
        word = LoadLe(image.data() + at, count) | (count == 4 ? 0 : 0xFFFFFFFFu << (8 * count));
    }
    return word;
}

// Writes word `index` into a byte image; its bytes past the image's end are left out.
inline void StoreImageWord(std::span<uint8_t> image, size_t index, uint32_t value) {
    const size_t at = 4 * index;
    if (at < image.size()) {
        StoreLe(image.data() + at, value, std::min<size_t>(4, image.size() - at));
    }
}

}  // namespace qz::targets
