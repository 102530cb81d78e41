// CPU-control sequences as tables of debug-register steps, each with the text shown when it fails,
// and the bounded wait for S_HALT that ends a halt.
#pragma once

#include <cstdint>
#include <span>

namespace qz::targets {

// One debug-register access of a sequence. The failure texts differ per step and per series, so
// each step carries its own.
struct DebugStep {
    bool write;
    uint32_t address;
    uint32_t value;        // what a write writes; unused by a read
    const char* failText;  // shown when the access fails
};

constexpr DebugStep WriteStep(uint32_t address, uint32_t value, const char* failText) {
    return {true, address, value, failText};
}
constexpr DebugStep ReadStep(uint32_t address, const char* failText) {
    return {false, address, 0, failText};
}

// Runs the steps in order; at the first failing access shows its text and returns false.
bool RunDebugSteps(std::span<const DebugStep> steps);

enum class HaltWait { Halted, LastReadFailed, NeverHalted };

// Reads DHCSR until S_HALT, at most `reads` times.
HaltWait WaitForHalt(int reads);

}  // namespace qz::targets
