// Steps every simulated flash controller takes alike: little-endian cells, a narrow read of a
// register word, an operation that stays busy for a counted number of status reads, and the
// two-key unlock that locks itself out on a wrong key.
#pragma once

#include <cstdint>
#include <span>

namespace qz::sim::fmcsteps {

// `size` bytes at `offset` read as one little-endian value.
inline uint32_t LittleEndianAt(std::span<const uint8_t> bytes, uint32_t offset, uint8_t size) {
    uint32_t value = 0;
    for (uint8_t i = 0; i < size; ++i) {
        value |= uint32_t{bytes[offset + i]} << (8 * i);
    }
    return value;
}

// A word stored little-endian at `offset`.
inline void PutWord(std::span<uint8_t> bytes, uint32_t offset, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// What a read of `size` bytes at `offset` sees of the register word holding it.
inline uint32_t PartOfWord(uint32_t word, uint32_t offset, uint8_t size) {
    return size == 4 ? word : (word >> (8 * (offset & 3u))) & ((1u << (8 * size)) - 1u);
}

// Counts one status read against a running operation; true when this read is its last busy one.
inline bool LastBusyRead(uint32_t& busyReadsLeft) {
    if (busyReadsLeft > 0) {
        --busyReadsLeft;
    }
    return busyReadsLeft == 0;
}

// One write to a key register that opens on `key1` then `key2`. Any other write, or a write
// after such a one, locks the register out until reset. True when this write completes the pair.
inline bool KeyPairOpens(uint32_t value, uint32_t key1, uint32_t key2, bool& firstSeen, bool& lockout) {
    if (lockout) {
        return false;
    }
    if (!firstSeen && value == key1) {
        firstSeen = true;
        return false;
    }
    const bool opens = firstSeen && value == key2;
    firstSeen = false;
    lockout = !opens;
    return opens;
}

}  // namespace qz::sim::fmcsteps
