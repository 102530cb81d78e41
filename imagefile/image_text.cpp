/*
 * Trims file padding and decodes hexadecimal digits without reading past the given text.
 */
#include "imagefile/image_text.h"

namespace qz::imagefile {

std::string_view WithoutTrailingPadding(std::string_view text) {
    size_t end = text.size();
    // Strips both padding bytes in any mix; text made only of padding becomes an empty view.
    while (end > 0 && (text[end - 1] == '\0' || text[end - 1] == '\x1A')) {
        --end;
    }
    return text.substr(0, end);
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::optional<uint8_t> HexByteAt(std::string_view text, size_t pos) {
    // The first test keeps the unsigned subtraction from wrapping when pos lies past the end.
    if (pos > text.size() || text.size() - pos < 2) {
        return std::nullopt;
    }
    const int high = HexDigitValue(text[pos]);
    const int low = HexDigitValue(text[pos + 1]);
    if (high < 0 || low < 0) {
        return std::nullopt;
    }
    // "3F" gives (3 << 4) | 15 = 63.
    return static_cast<uint8_t>((high << 4) | low);
}

}  // namespace qz::imagefile
