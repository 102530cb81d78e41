/*
 * Checks two 32-bit sums over image bytes, where the start address decides how the bytes fall into
 * words. WordChecksum adds little-endian words and fills missing bytes at either end with FF.
 * ByteChecksum adds an unaligned head as one such word, then the remaining bytes singly. Fixed
 * values are checked first, then a sum computed separately over a padded copy.
 */
#include "imagefile/image_checksums.h"

#include <gtest/gtest.h>

#include <vector>

namespace qz::imagefile {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ImageChecksumsTest, WordAndByteChecksumValues) {
    // From 0x08000001 the bytes 11 22 take the middle of a word, giving 0xFF2211FF for both sums.
    // Empty input gives 0 even when unaligned.
    const struct {
        const char* what;
        Bytes data;
        uint32_t start;
        uint32_t word;
        uint32_t byte;
    } cases[] = {
        {"empty", {}, 0x08000001, 0, 0},
        {"unaligned two bytes inside one word", {0x11, 0x22}, 0x08000001, 0xFF2211FF, 0xFF2211FF},
        {"aligned two bytes", {0x11, 0x22}, 0x08000000, 0xFFFF2211, 0x33},
        {"aligned whole words", {1, 2, 3, 4, 5, 6, 7, 8}, 0x20000000, 0x04030201 + 0x08070605, 36},
        // Head word FF 01 02 03, then 04 05 in a tail word padded with FF.
        {"unaligned head and partial tail",
         {1, 2, 3, 4, 5},
         0x08000001,
         0x030201FF + 0xFFFF0504,
         0x030201FF + 4 + 5},
        {"head ending at a word boundary", {0xAA}, 0x08000003, 0xAAFFFFFF, 0xAAFFFFFF},
        {"words wrap at 32 bits", {0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0, 0, 0}, 0, 1, 0x3FC + 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WordChecksum(c.data.data(), static_cast<uint32_t>(c.data.size()), c.start), c.word);
        EXPECT_EQ(ByteChecksum(c.data.data(), static_cast<uint32_t>(c.data.size()), c.start), c.byte);
    }
}

TEST(ImageChecksumsTest, WordChecksumEqualsTheSumOverAnFFFilledAlignedCopy) {
    Bytes data(37);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (uint32_t start = 0x100; start < 0x104; ++start) {
        // The four spare FF bytes complete the last word. For start 0x103, 3 + 37 ends exactly at
        // 40, and the second loop condition keeps the all-FF word there out of the sum.
        Bytes padded((start & 3u) + data.size() + 4, 0xFF);
        std::copy(data.begin(), data.end(), padded.begin() + (start & 3u));
        uint32_t expected = 0;
        for (size_t w = 0; w + 4 <= padded.size() && w < (start & 3u) + data.size(); w += 4) {
            // The cast keeps a top byte of 0x80 or more out of the sign bit of an int.
            expected += padded[w] | padded[w + 1] << 8 | padded[w + 2] << 16 | uint32_t{padded[w + 3]} << 24;
        }
        EXPECT_EQ(WordChecksum(data.data(), static_cast<uint32_t>(data.size()), start), expected) << start;
    }
}

}  // namespace
}  // namespace qz::imagefile
