// Little-endian words in CMSIS-DAP packets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qz::probe {

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

// The caller has checked that four bytes lie at `at`.
inline uint32_t GetU32(std::span<const uint8_t> in, size_t at) {
    return static_cast<uint32_t>(in[at]) | static_cast<uint32_t>(in[at + 1]) << 8 |
           static_cast<uint32_t>(in[at + 2]) << 16 | static_cast<uint32_t>(in[at + 3]) << 24;
}

}  // namespace qz::probe
