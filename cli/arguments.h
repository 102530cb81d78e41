// Splitting a command line into words, and the number conversions of the commands.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qz::cli {

// A command line holds at most this many characters.
inline constexpr size_t kMaxLineChars = 255;

struct SplitResult {
    bool ok = false;                 // false: more than `maxWords` words
    std::vector<std::string> words;  // word 0 is the command word; at most `maxWords`
};

// Cuts the line at blanks (runs of blanks count as one). A comma written after an argument stays
// part of its word; the number conversions stop before it.
SplitResult SplitArguments(std::string_view line, size_t maxWords);

// Hexadecimal with an optional sign and "0x"/"0X", stopping at the first non-digit; no digits
// gives 0. Unsigned: saturates at 0xFFFFFFFF; a minus sign negates modulo 2^32.
uint32_t HexToU32(std::string_view text);
// Signed: saturates at INT32_MAX and INT32_MIN.
int32_t HexToI32(std::string_view text);
// Decimal with an optional sign, saturating at the int32 limits.
int32_t DecimalToI32(std::string_view text);
// The value of at most `maxDigits` hex digits after an optional "0x"/"0X" (which does not count).
uint32_t HexPrefixToU32(std::string_view text, size_t maxDigits);

// A file name as typed, without the one trailing comma the help text shows after it.
std::string FileNameArgument(std::string_view word);

}  // namespace qz::cli
