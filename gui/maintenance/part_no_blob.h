// The identifier list of the offline image's part-number block: the product-id texts the
// chip-parameter library lists for a part number, so the probe programs only chips that show one.
#pragma once

#include <cstdint>
#include <vector>

namespace qz::maintenance {

// Empty when `specificPartNo` is 0 or the library lists no text for `partNumber`; else a u32
// count followed, per text, by a u32 character count and the characters (no terminator).
std::vector<uint8_t> BuildPartNoBlob(int32_t specificPartNo, const char* partNumber);

}  // namespace qz::maintenance
