// Drives a JTAG chain the way a probe does, for the TAP and JTAG-DP tests. Every scan starts
// and ends in Run-Test/Idle.
#pragma once

#include <cstdint>

#include "sim/wire/jtag_tap.h"

namespace qz::sim::test {

inline void ResetToIdle(JtagChain& chain) {
    for (int i = 0; i < 5; ++i) {
        chain.Clock(true, true);
    }
    chain.Clock(false, true);
}

// Shifts `bits` bits of `in` (at most 64) and returns what came out, first bit in bit 0.
inline uint64_t Shift(JtagChain& chain, uint64_t in, int bits) {
    uint64_t out = 0;
    for (int i = 0; i < bits; ++i) {
        const bool last = i == bits - 1;
        out |= uint64_t{chain.Clock(last, ((in >> i) & 1u) != 0)} << i;
    }
    chain.Clock(true, true);   // Update
    chain.Clock(false, true);  // Run-Test/Idle
    return out;
}

inline uint64_t ScanIr(JtagChain& chain, uint64_t in, int bits) {
    chain.Clock(true, true);
    chain.Clock(true, true);
    chain.Clock(false, true);
    chain.Clock(false, true);
    return Shift(chain, in, bits);
}

inline uint64_t ScanDr(JtagChain& chain, uint64_t in, int bits) {
    chain.Clock(true, true);
    chain.Clock(false, true);
    chain.Clock(false, true);
    return Shift(chain, in, bits);
}

}  // namespace qz::sim::test
