#include "sim/core/baseline_thumb.h"

namespace qz::sim::baseline {

namespace {

bool ImplementsWide(uint16_t first, uint16_t second) {
    const bool branchOrMisc = (first & 0xF800) == 0xF000 && (second & 0x8000) != 0;
    if (branchOrMisc) {
        if ((second & 0xD000) == 0xD000 || (second & 0xD000) == 0x9000) {
            return true;  // BL, B.W (T4)
        }
        if ((second & 0xD000) != 0x8000) {
            return false;
        }
        // Conditional B.W (T3) is Mainline; of its space MSR, MRS and the barriers remain.
        return (first & 0xFFE0) == 0xF380 || first == 0xF3EF ||
               (first == 0xF3BF && (second & 0xFF00) == 0x8F00);
    }
    if ((first & 0xFFF0) == 0xF7F0 && (second & 0xF000) == 0xA000) {
        return true;  // UDF.W
    }
    if (((first & 0xFBF0) == 0xF240 || (first & 0xFBF0) == 0xF2C0) && (second & 0x8000) == 0) {
        return true;  // MOVW, MOVT
    }
    if (((first & 0xFFF0) == 0xFB90 || (first & 0xFFF0) == 0xFBB0) && (second & 0xF0F0) == 0xF0F0) {
        return true;  // SDIV, UDIV
    }
    if ((first & 0xFFE0) == 0xE840) {
        return true;  // STREX, LDREX, TT
    }
    if ((first & 0xFFE0) == 0xE8C0) {
        // Byte and halfword exclusives, LDA/STL and their exclusives; not TBB, TBH or doubleword.
        const uint16_t op = (second >> 4) & 0xF;
        return op == 0x4 || op == 0x5 || (op >= 0x8 && op != 0xB && op != 0xF);
    }
    return first == 0xE97F && second == 0xE97F;  // SG
}

}  // namespace

bool Implements(uint16_t first, uint16_t second) {
    if (!IsWideInstruction(first)) {
        return (first & 0xFF00) != 0xBF00 || (first & 0x000F) == 0;  // IT has a nonzero mask
    }
    return ImplementsWide(first, second);
}

std::optional<uint32_t> FirstRefused(uint32_t address, std::span<const uint8_t> code) {
    size_t at = 0;
    while (at + 2 <= code.size()) {
        const auto first = static_cast<uint16_t>(code[at] | code[at + 1] << 8);
        uint16_t second = 0;
        size_t length = 2;
        if (IsWideInstruction(first)) {
            if (at + 4 > code.size()) {
                break;
            }
            second = static_cast<uint16_t>(code[at + 2] | code[at + 3] << 8);
            length = 4;
        }
        if (!Implements(first, second)) {
            return address + static_cast<uint32_t>(at);
        }
        at += length;
    }
    return std::nullopt;
}

}  // namespace qz::sim::baseline
