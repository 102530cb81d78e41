// Reading a number typed as text, as the C library's strtol family reads it but without overflow:
// an optional sign, for base 16 an optional "0x", then digits up to the first character that is no
// digit of the base. The console's arguments and the window's dialogs both read numbers this way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>

namespace qz::platform {

struct NumberScan {
    bool negative = false;
    bool overflow = false;  // the magnitude passed 2^32 - 1
    uint64_t magnitude = 0;
};

// The value of a hexadecimal digit (either case), or -1.
int HexDigitValue(char c);

// At most `maxDigits` digits are read.
NumberScan ScanNumber(std::string_view text, int base, size_t maxDigits = std::numeric_limits<size_t>::max());

// Saturating at the int32 limits.
int32_t SaturatedInt32(const NumberScan& scan);
// Saturating at 0 and 0xFFFFFFFF.
uint32_t SaturatedUint32(const NumberScan& scan);

}  // namespace qz::platform
