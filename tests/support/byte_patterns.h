// The sum a checksum routine forms over bytes: their whole little-endian words added, a tail of
// fewer than four bytes left out.
#pragma once

#include <cstdint>
#include <vector>

#include "targets/little_endian.h"

namespace qz::targets::testing {

inline uint32_t WordSum(const std::vector<uint8_t>& bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
        sum += LoadLe32(bytes.data() + i);
    }
    return sum;
}

}  // namespace qz::targets::testing
