// printf-style texts for the worker's output lines and boxes.
#pragma once

#include <string>

namespace qz::gui {

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

// "%0.3f s" of a time in seconds.
std::string SecondsText(float seconds);

}  // namespace qz::gui
