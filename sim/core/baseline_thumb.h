// Armv8-M Baseline (Cortex-M23) as a subset of the Thumb instruction set that the emulator
// implements in full (Armv8-M Mainline): which encodings a Baseline core executes and which it
// refuses as undefined (a UsageFault that escalates to HardFault).
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace qz::sim::baseline {

// True when the halfword starts a 32-bit Thumb instruction.
constexpr bool IsWideInstruction(uint16_t first) {
    return (first & 0xF800) >= 0xE800;
}

// True when Armv8-M Baseline implements the instruction: every 16-bit encoding but IT, and of
// the 32-bit ones only BL, B (unconditional), MSR, MRS, the barriers, UDF, MOVW, MOVT, SDIV,
// UDIV, the exclusive and acquire/release loads and stores, TT and SG. `second` is ignored for
// a 16-bit instruction.
bool Implements(uint16_t first, uint16_t second);

// The address of the first instruction in `code` (little-endian halfwords starting at `address`)
// that Baseline does not implement; none when all of it runs. A wide instruction cut off at the
// end of `code` is not judged.
std::optional<uint32_t> FirstRefused(uint32_t address, std::span<const uint8_t> code);

}  // namespace qz::sim::baseline
