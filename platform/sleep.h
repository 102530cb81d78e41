// The one sleep and tick source of the system. Every fixed wait in the probe library, the
// target families and the programs goes through SleepMs, so tests can scale waits down.
#pragma once

#include <cstdint>

namespace qz::platform {

// Sleeps for `ms` milliseconds times the current scale (rounded down; 0 yields the thread).
void SleepMs(uint32_t ms);

// Scale applied by SleepMs: 1.0 in the product, 0.0 in tests that must not wait.
void SetSleepScale(double scale);
double SleepScale();

// What SleepMs was asked for in this process (before scaling): benchmarks add the fixed waits
// of a path to their modelled time by taking the difference around it.
struct SleepTally {
    uint64_t calls = 0;
    uint64_t requestedMs = 0;
};
SleepTally SleepTallyNow();

// Milliseconds of a monotonic clock; wraps like a 32-bit tick count.
uint32_t TickCountMs();

}  // namespace qz::platform
