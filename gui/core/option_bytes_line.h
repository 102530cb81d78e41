// The option-byte line of the window program's reports (connect, Target menu, programming and
// continuous programming): the first 16 bytes of the option image, "%02X " each, so the line
// ends with a blank.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace qz::gui {

inline constexpr size_t kOptionLineBytes = 16;

// A shorter image gives the bytes it holds; with `padErased` the missing ones show as FF.
std::string OptionBytesLine(std::span<const uint8_t> image, bool padErased = false);

}  // namespace qz::gui
