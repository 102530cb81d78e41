#include "gui/core/typed_numbers.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace qz::gui {

namespace {

constexpr int64_t kCeiling = int64_t{1} << 62;

int DigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return 99;
}

template <typename T>
T Clamp(int64_t value) {
    return static_cast<T>(std::clamp<int64_t>(value, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
}

}  // namespace

int64_t ReadTypedNumber(std::string_view text, int base) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    if (base == 16 && i + 2 < text.size() && text[i] == '0' &&
        (text[i + 1] == 'x' || text[i + 1] == 'X') && DigitValue(text[i + 2]) < 16)
        i += 2;
    int64_t value = 0;
    for (; i < text.size() && DigitValue(text[i]) < base; ++i)
        value = std::min(kCeiling, value * base + DigitValue(text[i]));
    return negative ? -value : value;
}

int32_t HexTextToInt32(std::string_view text) {
    return Clamp<int32_t>(ReadTypedNumber(text, 16));
}

uint32_t HexTextToUint32(std::string_view text) {
    return Clamp<uint32_t>(ReadTypedNumber(text, 16));
}

int32_t DecimalTextToInt32(std::string_view text) {
    return Clamp<int32_t>(ReadTypedNumber(text, 10));
}

uint32_t DecimalTextToUint32(std::string_view text) {
    return Clamp<uint32_t>(ReadTypedNumber(text, 10));
}

}  // namespace qz::gui
