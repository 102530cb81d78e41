// Reads a rectangle of the X server's screen as it is now (the root window's pixels), through the
// toolkit's own connection.
#pragma once

#include <cstdint>
#include <vector>

namespace qz::gui::testing {

// RGB bytes, row by row; empty when the server refused.
std::vector<uint8_t> CaptureScreenRect(void* display, int x, int y, int width, int height);

}  // namespace qz::gui::testing
