// The two 32-bit checksums of an image range.
#pragma once

#include <cstdint>
#include <span>

namespace qz::imagefile {

// Wrapping sum of the little-endian 32-bit words, aligned in the target address space, that
// cover [start, start + length); byte positions of those words outside the range count as
// 0xFF. The target's checksum routine computes the same value. Zero length gives 0.
uint32_t WordChecksum(const uint8_t* data, uint32_t length, uint32_t start);

// Wrapping byte sum of the range, except that an unaligned head is added as the head word of
// WordChecksum. The value shown after a file is opened.
uint32_t ByteChecksum(const uint8_t* data, uint32_t length, uint32_t start);

inline uint32_t WordChecksum(std::span<const uint8_t> data, uint32_t start) {
    return WordChecksum(data.data(), static_cast<uint32_t>(data.size()), start);
}
inline uint32_t ByteChecksum(std::span<const uint8_t> data, uint32_t start) {
    return ByteChecksum(data.data(), static_cast<uint32_t>(data.size()), start);
}

}  // namespace qz::imagefile
