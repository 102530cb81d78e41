/*
 * Escapes text byte by byte; the unsigned cast keeps bytes above 0x7F from counting as control
 * characters.
 */
#include "bench/json_text.h"

namespace qz::bench {

std::string JsonText(const std::string& text) {
    std::string quoted;
    for (char ch : text) {
        if (ch == '"' || ch == '\\') {
            quoted += '\\';
        }
        quoted += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
    }
    return quoted;
}

}  // namespace qz::bench
