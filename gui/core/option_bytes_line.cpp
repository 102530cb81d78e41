/*
 * Formats the leading image bytes as hexadecimal text, one digit lookup per nibble.
 */
#include "gui/core/option_bytes_line.h"

#include <algorithm>

namespace qz::gui {

std::string OptionBytesLine(std::span<const uint8_t> image, bool padErased) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    constexpr uint8_t kErased = 0xFF;
    const size_t count = padErased ? kOptionLineBytes : std::min(kOptionLineBytes, image.size());
    std::string line;
    line.reserve(3 * count);
    for (size_t i = 0; i < count; ++i) {
        // The index passes the image's end only with padErased: a 2-byte image then gets 14 "FF "
        // groups.
        const uint8_t byte = i < image.size() ? image[i] : kErased;
        line += kHex[byte >> 4];
        line += kHex[byte & 0xF];
        line += ' ';
    }
    return line;
}

}  // namespace qz::gui
