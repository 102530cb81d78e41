/*
 * Walks HEX text line by line and stops at the first line that cannot be converted or whose last
 * pair differs from the checksum computed over the pairs before it. The result carries the line
 * number and, for a mismatch, both values, from which the message is built. Record type, byte
 * count and start character are not examined here.
 */
#include "imagefile/hex_checksum_pass.h"

#include "imagefile/image_text.h"

#include <cstdio>
#include <optional>

namespace qz::imagefile {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The hexadecimal string-to-unsigned conversion as the C library does it in the "C" locale
// (blanks, a sign, an optional 0x, digits up to the first other character), with a 32-bit
// unsigned result. Nothing when there is no digit to convert.
std::optional<uint32_t> ConvertChunk(std::string_view chunk) {
    size_t i = 0;
    while (i < chunk.size() && IsBlank(chunk[i])) {
        ++i;
    }
    bool negative = false;
    if (i < chunk.size() && (chunk[i] == '+' || chunk[i] == '-')) {
        negative = chunk[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a digit follows it. The two-character chunk "0x" therefore
    // converts to 0, stopping at the x.
    if (i + 2 < chunk.size() && chunk[i] == '0' && (chunk[i + 1] == 'x' || chunk[i + 1] == 'X') &&
        HexDigitValue(chunk[i + 2]) >= 0) {
        i += 2;
    }
    uint32_t value = 0;
    bool anyDigit = false;
    for (; i < chunk.size() && HexDigitValue(chunk[i]) >= 0; ++i) {
        value = value * 16u + static_cast<uint32_t>(HexDigitValue(chunk[i]));
        anyDigit = true;
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    // The minus wraps modulo 2^32: "-1" becomes 0xFFFFFFFF, which changes the low byte of a sum
    // just as 0xFF would.
    return negative ? 0u - value : value;
}

HexCheckResult CheckLine(std::string_view line, uint32_t lineNumber) {
    uint32_t sum = 0;
    uint32_t found = 0;
    // The first character (normally ':') is never looked at.
    for (size_t pos = 1; pos < line.size(); pos += 2) {
        const std::string_view chunk = line.substr(pos, 2);
        const std::optional<uint32_t> value = ConvertChunk(chunk);
        if (!value) {
            return {HexCheckError::InvalidCharacters, lineNumber, 0, 0};
        }
        // Only a full pair ending the line counts as the checksum. If a single character is left
        // over at the end, it goes into the sum and found stays 0.
        if (pos + 2 == line.size()) {
            found = *value;
        } else {
            sum += *value;
        }
    }
    // All pairs, checksum included, must add up to 0 in the low byte: ":00000001FF" sums to 1
    // before its last pair, so 0xFF is expected. A line of one character has no pairs and passes
    // with 0 against 0.
    const uint32_t expected = (0u - sum) & 0xFFu;
    if (found != expected) {
        return {HexCheckError::ChecksumMismatch, lineNumber, found, expected};
    }
    return {};
}

}  // namespace

HexCheckResult CheckHexChecksums(std::string_view text) {
    uint32_t lineNumber = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t lineFeed = text.find('\n', pos);
        const size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed;
        std::string_view line = text.substr(pos, end - pos);
        if (lineFeed != std::string_view::npos && !line.empty() && line.back() == '\r') {
            line.remove_suffix(1);  // CR LF is one line end
        }
        pos = lineFeed == std::string_view::npos ? text.size() : lineFeed + 1;
        // Empty lines are counted before they are skipped, so a reported number is the line's
        // 1-based position in the text.
        ++lineNumber;
        if (line.empty()) {
            continue;
        }
        const HexCheckResult result = CheckLine(line, lineNumber);
        if (!result.Passed()) {
            return result;
        }
    }
    return {};
}

std::string HexCheckMessage(const HexCheckResult& result, HexMessageStyle style) {
    switch (result.error) {
        case HexCheckError::None:
            return {};
        case HexCheckError::InvalidCharacters:
            return "The hex file contains invalid characters";
        case HexCheckError::ChecksumMismatch:
            break;
    }
    // The style changes only the case of the hex digits. Two digits are a minimum, and a 32-bit
    // value needs at most eight, which fits the 16-byte buffers.
    const char* valueFormat = style == HexMessageStyle::Window ? "%02X" : "%02x";
    char found[16];
    char expected[16];
    std::snprintf(found, sizeof found, valueFormat, static_cast<unsigned>(result.found));
    std::snprintf(expected, sizeof expected, valueFormat, static_cast<unsigned>(result.expected));
    return "Error: In line " + std::to_string(result.line) + " ,found checksum 0x" + found +
           " ,expecting 0x" + expected;
}

}  // namespace qz::imagefile
