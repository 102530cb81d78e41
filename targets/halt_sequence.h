// CPU-control sequences as tables of debug-register steps, each with the text shown when it fails,
// and the bounded wait for S_HALT that ends a halt.
#pragma once

#include <cstdint>
#include <span>

class QZ32MCU;

namespace qz::targets {

class TargetBus;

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

// Runs the steps in order, posted and sent together; at the first failing access shows its text
// and returns false (nothing behind it reaches the chip).
bool RunDebugSteps(TargetBus& bus, std::span<const DebugStep> steps);

enum class HaltWait { Halted, LastReadFailed, NeverHalted, StepFailed };

// Reads DHCSR until S_HALT, at most `reads` times.
HaltWait WaitForHalt(TargetBus& bus, int reads);
// RunDebugSteps and then WaitForHalt, the wait's first read in the steps' list (it depends on
// no reply before it); StepFailed when a step failed, with its text shown.
HaltWait RunDebugStepsAndWaitForHalt(TargetBus& bus, std::span<const DebugStep> steps, int reads);

// The reset-and-halt with codes :1 to :8: halt, catch the reset vector, write `aircrRequest` to
// AIRCR, sleep `settleMs` (0: none), read AIRCR and DHCSR, wait for the halt. False with the
// failing step's text shown.
bool ResetAndHalt(TargetBus& bus, uint32_t aircrRequest, uint32_t settleMs);

// The longest independent-watchdog timeout: the low-speed oscillator enabled in the word at
// `oscillator` (bit 0; ready, bit 1, read at most `readyReads` times), then prescaler and reload
// set through the watchdog at the target's ActiveFWDGTBase and the watchdog reloaded.
bool ArmFreeWatchdogVia(QZ32MCU& target, uint32_t oscillator, int readyReads);

}  // namespace qz::targets
