// Numbers typed into the window program's dialogs: leading blanks are skipped, then the text reads
// as the console reads its arguments (sign, "0x" in hexadecimal, digits up to the first other
// character). Nothing typed ever overflows: every result saturates at its type's range.
#pragma once

#include <cstdint>
#include <string_view>

namespace qz::gui {

// The signed 32-bit conversion: values beyond it saturate (0x7FFFFFFF for a large positive one).
int32_t HexTextToInt32(std::string_view text);
// The whole unsigned 32-bit range: "FFFFFFF0" is 0xFFFFFFF0; larger values saturate at 0xFFFFFFFF,
// negative ones at 0.
uint32_t HexTextToUint32(std::string_view text);
int32_t DecimalTextToInt32(std::string_view text);
uint32_t DecimalTextToUint32(std::string_view text);

}  // namespace qz::gui
