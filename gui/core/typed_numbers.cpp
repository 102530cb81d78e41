/*
 * Each conversion skips blanks, scans in its base, then saturates the scan to its result type.
 */
#include "gui/core/typed_numbers.h"

#include "platform/number_text.h"

namespace qz::gui {

namespace {

platform::NumberScan Scan(std::string_view text, int base) {
    // Only spaces and tabs go; all-blank text reaches the scan empty.
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    return platform::ScanNumber(text, base);
}

}  // namespace

int32_t HexTextToInt32(std::string_view text) {
    return platform::SaturatedInt32(Scan(text, 16));
}

uint32_t HexTextToUint32(std::string_view text) {
    return platform::SaturatedUint32(Scan(text, 16));
}

int32_t DecimalTextToInt32(std::string_view text) {
    return platform::SaturatedInt32(Scan(text, 10));
}

// "3000000000" fits here, while DecimalTextToInt32 stops at 2147483647.
uint32_t DecimalTextToUint32(std::string_view text) {
    return platform::SaturatedUint32(Scan(text, 10));
}

}  // namespace qz::gui
