// What a failed option-byte, read-protection or OTP write left in the chip: the state is read
// before the write and again after its failure, and a line says what changed (empty when nothing
// did, or when nothing can be said).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "targets/qz32mcu.h"

namespace qz::targets {

// The option bytes and the read protection in force, as the chip holds them.
struct OptionState {
    bool read = false;
    std::vector<uint8_t> bytes;
    int32_t protectionAfterReset = 0;  // what the option bytes ask for (ReadProtectRequested)
    int32_t protectionNow = 0;         // ReadProtectActual
};

// Reads the chip's option state; the target's image, its validity and the protection flags are
// left as they were, so the write that follows is not changed by the read.
OptionState PeekOptionState(QZ32MCU& target);

// The line after a failed option write that was to store `wanted` (empty: only the read
// protection was to change).
std::string DescribeOptionChange(const OptionState& before, const OptionState& after,
                                 const std::vector<uint8_t>& wanted);

// The line after a failed OTP write: `before` the block before it, `after` the block read back
// (empty: the read failed), `wanted` the caller's bytes.
std::string DescribeOtpChange(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after,
                              const std::vector<uint8_t>& wanted);

// `failure`, followed by `note` on a line of its own when there is one.
std::string WithNote(const char* failure, const std::string& note);

}  // namespace qz::targets
