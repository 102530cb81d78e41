#include "cli/arguments.h"

#include <cstdint>
#include <limits>

namespace qz::cli {
namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

struct Scan {
    bool negative = false;
    bool overflow = false;  // the magnitude passed 2^32 - 1
    uint64_t magnitude = 0;
};

// Sign, optional "0x" (hex only), then digits until the first non-digit.
Scan ScanNumber(std::string_view text, int base, size_t maxDigits) {
    Scan scan;
    size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        scan.negative = text[i] == '-';
        ++i;
    }
    if (base == 16 && i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
        i + 2 < text.size() && HexDigit(text[i + 2]) >= 0) {
        i += 2;
    }
    for (size_t digits = 0; i < text.size() && digits < maxDigits; ++i, ++digits) {
        const int d = HexDigit(text[i]);
        if (d < 0 || d >= base)
            break;
        if (!scan.overflow) {
            scan.magnitude = scan.magnitude * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
            if (scan.magnitude > std::numeric_limits<uint32_t>::max())
                scan.overflow = true;
        }
    }
    return scan;
}

int32_t ToSigned(const Scan& scan) {
    constexpr uint64_t kMaxPositive = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
    if (!scan.negative) {
        return scan.overflow || scan.magnitude > kMaxPositive ? std::numeric_limits<int32_t>::max()
                                                              : static_cast<int32_t>(scan.magnitude);
    }
    if (scan.overflow || scan.magnitude > kMaxPositive + 1)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(-static_cast<int64_t>(scan.magnitude));
}

constexpr size_t kAllDigits = std::numeric_limits<size_t>::max();

}  // namespace

SplitResult SplitArguments(std::string_view line, size_t maxWords) {
    SplitResult result;
    result.ok = true;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ')
            ++i;
        if (i >= line.size())
            break;
        const size_t end = std::min(line.find(' ', i), line.size());
        if (result.words.size() == maxWords) {
            result.ok = false;
            break;
        }
        result.words.emplace_back(line.substr(i, end - i));
        i = end;
    }
    return result;
}

uint32_t HexToU32(std::string_view text) {
    const Scan scan = ScanNumber(text, 16, kAllDigits);
    if (scan.overflow)
        return std::numeric_limits<uint32_t>::max();
    const auto value = static_cast<uint32_t>(scan.magnitude);
    return scan.negative ? static_cast<uint32_t>(0u - value) : value;
}

int32_t HexToI32(std::string_view text) {
    return ToSigned(ScanNumber(text, 16, kAllDigits));
}

int32_t DecimalToI32(std::string_view text) {
    return ToSigned(ScanNumber(text, 10, kAllDigits));
}

uint32_t HexPrefixToU32(std::string_view text, size_t maxDigits) {
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    uint32_t value = 0;
    for (size_t digits = 0; i < text.size() && digits < maxDigits && digits < 8; ++i, ++digits) {
        const int d = HexDigit(text[i]);
        if (d < 0)
            break;
        value = value * 16u + static_cast<uint32_t>(d);
    }
    return value;
}

std::string FileNameArgument(std::string_view word) {
    if (word.size() > 1 && word.back() == ',')
        word.remove_suffix(1);
    return std::string(word);
}

}  // namespace qz::cli
