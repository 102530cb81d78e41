// Small text helpers shared by the image readers. Image files are outside input: every helper
// stays inside the text it is given.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace qz::imagefile {

// The text without the NUL and Ctrl-Z bytes that editors and transfer tools pad files with.
std::string_view WithoutTrailingPadding(std::string_view text);

// The value of one hexadecimal digit, or -1.
int HexDigitValue(char c);

// The byte written as exactly two hexadecimal digits at `pos`, or nothing when the text is
// shorter or either character is not a hexadecimal digit.
std::optional<uint8_t> HexByteAt(std::string_view text, size_t pos);

}  // namespace qz::imagefile
