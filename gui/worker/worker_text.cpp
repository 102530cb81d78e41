/*
 * Formats text through a 512-byte stack buffer, so a longer result is cut to 511 characters plus
 * the terminator.
 */
#include "gui/worker/worker_text.h"

#include <cstdarg>
#include <cstdio>

namespace qz::gui {

std::string FormatText(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string SecondsText(float seconds) {
    return FormatText("%0.3f s", static_cast<double>(seconds));
}

}  // namespace qz::gui
