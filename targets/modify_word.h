// The read-modify-write rule of TargetBus::ModifyWord over any word access, so the rule is one piece
// of code whatever carries the accesses.
#pragma once

#include <cstdint>

// The word with `clearMask` cleared and then `setMask` set.
constexpr uint32_t ModifiedWord(uint32_t value, uint32_t clearMask, uint32_t setMask) {
    return (value & ~clearMask) | setMask;
}

// read(address, value&) and write(address, value) return true on success.
template <class Read, class Write>
int32_t ModifyWord(uint32_t address, uint32_t clearMask, uint32_t setMask, Read&& read, Write&& write) {
    uint32_t value = 0;
    if (!read(address, value)) {
        return 0;
    }
    return write(address, ModifiedWord(value, clearMask, setMask)) ? 1 : 0;
}
