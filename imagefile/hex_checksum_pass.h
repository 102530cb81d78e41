// The line-by-line checksum pass over an Intel HEX text, and its messages.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qz::imagefile {

enum class HexCheckError { None, InvalidCharacters, ChecksumMismatch };

struct HexCheckResult {
    HexCheckError error = HexCheckError::None;
    uint32_t line = 0;  // 1-based physical line of the failure
    uint32_t found = 0;
    uint32_t expected = 0;

    bool Passed() const { return error == HexCheckError::None; }
};

// The window program shows the checksum values in upper case, the console in lower case.
enum class HexMessageStyle { Window, Console };

// Checks every non-empty line: the two-character chunks after the first character add up, with
// the last full chunk, to 0 modulo 256. LF and CR LF both end a line; empty lines are counted.
HexCheckResult CheckHexChecksums(std::string_view text);

// The reader's text for a failed pass (without a line end).
std::string HexCheckMessage(const HexCheckResult& result, HexMessageStyle style);

}  // namespace qz::imagefile
