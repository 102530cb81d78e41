// Numbers typed into the window program's dialogs. Reading stops at the first character that is
// no digit of the base; nothing typed ever overflows: every result saturates at its type's range.
#pragma once

#include <cstdint>
#include <string_view>

namespace qz::gui {

// Leading blanks, an optional sign and, for base 16, an optional "0x"; then the digits. The value
// saturates at +-2^62 (far beyond every field), so callers clamp once to their member's range.
int64_t ReadTypedNumber(std::string_view text, int base);

// The signed 32-bit conversion: values beyond it saturate (0x7FFFFFFF for a large positive one).
int32_t HexTextToInt32(std::string_view text);
// The whole unsigned 32-bit range: "FFFFFFF0" is 0xFFFFFFF0; larger values saturate at 0xFFFFFFFF,
// negative ones at 0.
uint32_t HexTextToUint32(std::string_view text);
int32_t DecimalTextToInt32(std::string_view text);
uint32_t DecimalTextToUint32(std::string_view text);

}  // namespace qz::gui
