/*
 * Reads a sign and digits into a scan record, then turns it into a 32-bit value that stops at the
 * limits instead of wrapping. ScanNumber only flags a magnitude beyond 32 bits. SaturatedInt32 and
 * SaturatedUint32 decide what flag and sign mean for their type.
 */
#include "platform/number_text.h"

namespace qz::platform {

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

NumberScan ScanNumber(std::string_view text, int base, size_t maxDigits) {
    NumberScan scan;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        scan.negative = text[i] == '-';
        ++i;
    }
    // The prefix is skipped only before a hex digit: "0x1F" scans 1F, "0xg" just the 0. It does
    // not count towards maxDigits.
    if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && HexDigitValue(text[i + 2]) >= 0) {
        i += 2;
    }
    for (size_t digits = 0; i < text.size() && digits < maxDigits; ++i, ++digits) {
        const int d = HexDigitValue(text[i]);
        if (d < 0 || d >= base)
            break;
        // Adding up stops at the first value above 32 bits, so the 64-bit product itself cannot
        // wrap.
        if (!scan.overflow) {
            scan.magnitude = scan.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            if (scan.magnitude > std::numeric_limits<uint32_t>::max())
                scan.overflow = true;
        }
    }
    return scan;
}

int32_t SaturatedInt32(const NumberScan& scan) {
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (!scan.negative) {
        return scan.overflow || scan.magnitude > kMaxPositive ? std::numeric_limits<int32_t>::max()
                                                              : static_cast<int32_t>(scan.magnitude);
    }
    // The negative side reaches one further: a magnitude of 2147483648 still fits, as INT32_MIN,
    // and is negated in 64 bits.
    if (scan.overflow || scan.magnitude > kMaxPositive + 1)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(-static_cast<int64_t>(scan.magnitude));
}

uint32_t SaturatedUint32(const NumberScan& scan) {
    if (scan.negative)
        return 0;
    return scan.overflow ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(scan.magnitude);
}

}  // namespace qz::platform
