/*
 * Cuts a typed line into words and turns words into numbers or file names. The three unlimited
 * conversions share ScanNumber and differ in base and in how they treat sign and overflow, while
 * the one with a digit limit reads its digits itself. None of the conversions reports malformed
 * text; the caller just gets a value.
 */
#include "cli/arguments.h"

#include <cstdint>
#include <limits>

#include "platform/number_text.h"

namespace qz::cli {
namespace {

using platform::HexDigitValue;
using platform::NumberScan;
using platform::ScanNumber;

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
        // For the last word find returns npos, which the minimum turns into the line's end.
        const size_t end = std::min(line.find(' ', i), line.size());
        // Tested only once another word has begun, so trailing blanks do no harm. With maxWords 2,
        // "a b " succeeds, while "a b c" fails and keeps a and b.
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
    const NumberScan scan = ScanNumber(text, 16, kAllDigits);
    // Checked before the sign, so an overflowing negative number also gives 0xFFFFFFFF.
    if (scan.overflow)
        return std::numeric_limits<uint32_t>::max();
    const auto value = static_cast<uint32_t>(scan.magnitude);
    return scan.negative ? static_cast<uint32_t>(0u - value) : value;
}

int32_t HexToI32(std::string_view text) {
    return platform::SaturatedInt32(ScanNumber(text, 16, kAllDigits));
}

int32_t DecimalToI32(std::string_view text) {
    return platform::SaturatedInt32(ScanNumber(text, 10, kAllDigits));
}

uint32_t HexPrefixToU32(std::string_view text, size_t maxDigits) {
    size_t i = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        i = 2;
    uint32_t value = 0;
    // Eight digits fill 32 bits, so the loop ends there even for a larger maxDigits. "0x12345"
    // with maxDigits 4 gives 0x1234.
    for (size_t digits = 0; i < text.size() && digits < maxDigits && digits < 8; ++i, ++digits) {
        const int d = HexDigitValue(text[i]);
        if (d < 0)
            break;
        value = value * 16u + static_cast<uint32_t>(d);
    }
    return value;
}

std::string FileNameArgument(std::string_view word) {
    // The length test keeps a word that is just a comma.
    if (word.size() > 1 && word.back() == ',')
        word.remove_suffix(1);
    return std::string(word);
}

}  // namespace qz::cli
