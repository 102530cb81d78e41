// The bit and byte helpers: fields in words at every width up to and past 32, complements, and
// the register value texts.
#include "gui/optionbytes/bit_functions.h"

#include <gtest/gtest.h>

namespace qz::optionbytes {
namespace {

// Shifting a 32-bit value by 32 or more is undefined in C++, so such shifts must be caught first
// and give 0. A width of 0, or of 32 and more, applies no mask. Example: 0x5678 shifted by 4 is
// 0x567, and 8 bits of that are 0x67.
TEST(BitFunctions, ExtractBitsTakesTheFieldAndNeverShiftsByTheWordSize) {
    struct Case {
        uint32_t value, shift, width, expected;
    };
    for (const Case c :
         {Case{0x5678, 4, 8, 0x67}, Case{0xDEADBEEF, 0, 32, 0xDEADBEEF}, Case{0xDEADBEEF, 0, 33, 0xDEADBEEF},
          Case{0xDEADBEEF, 0, 0, 0xDEADBEEF}, Case{0xDEADBEEF, 28, 4, 0xD}, Case{0xDEADBEEF, 16, 32, 0xDEAD},
          Case{0xDEADBEEF, 32, 1, 0}, Case{0xDEADBEEF, 40, 8, 0}, Case{0x80000000, 31, 1, 1}}) {
        SCOPED_TRACE(::testing::Message()
                     << std::hex << c.value << " shift " << c.shift << " width " << c.width);
        EXPECT_EQ(ExtractBits(c.value, c.shift, c.width), c.expected);
    }
}

// Field bits beyond the width are cut off, so 0x1F in four bits goes in as 0xF. A field reaching
// past bit 31 loses its top: 0xABCD1111 at shift 16 leaves 0x1111 above the old 0x5678. A shift of
// 32 leaves the word unchanged.
TEST(BitFunctions, InsertBitsReplacesOnlyTheFieldsBits) {
    struct Case {
        uint32_t word, shift, width, field, expected;
    };
    for (const Case c :
         {Case{0, 4, 4, 0xA, 0xA0}, Case{0xFFFFFFFF, 4, 4, 0x1F, 0xFFFFFFFF},
          Case{0xFFFFFFFF, 4, 4, 0x0, 0xFFFFFF0F}, Case{0x12345678, 0, 32, 0xCAFEF00D, 0xCAFEF00D},
          Case{0x12345678, 0, 33, 0xCAFEF00D, 0xCAFEF00D}, Case{0x12345678, 31, 1, 1, 0x92345678},
          Case{0x12345678, 32, 4, 0xF, 0x12345678}, Case{0x12345678, 16, 32, 0xABCD1111, 0x11115678}}) {
        SCOPED_TRACE(::testing::Message() << "shift " << c.shift << " width " << c.width);
        uint32_t word = c.word;
        InsertBits(&word, c.shift, c.width, c.field);
        EXPECT_EQ(word, c.expected);
    }
}

// Inverts the low bits and masks off the rest: 0xA5 with a count of 4 turns 0x5 into 0xA and drops
// the upper digit. A count of 0 leaves 0, and counts above 32 act as 32.
TEST(BitFunctions, InvertLowBitsClearsEverythingAboveTheCount) {
    struct Case {
        uint32_t word, count, expected;
    };
    for (const Case c :
         {Case{0xA5, 8, 0x5A}, Case{0xA5, 4, 0xA}, Case{0x0000FFFF, 32, 0xFFFF0000},
          Case{0x0000FFFF, 33, 0xFFFF0000}, Case{0x12345678, 0, 0}, Case{0xA5A5, 16, 0x5A5A}}) {
        uint32_t word = c.word;
        InvertLowBits(&word, c.count);
        EXPECT_EQ(word, c.expected) << "count " << c.count;
    }
}

// Reading past the source pads with zeros up to the requested length, and writing past the target
// drops what does not fit. The buffer never grows, and an offset beyond its end changes nothing.
TEST(BitFunctions, ByteCopiesStayInsideBothBuffers) {
    const std::vector<uint8_t> source = {1, 2, 3, 4};
    EXPECT_EQ(CopyBytesFrom(2, source, 4), (std::vector<uint8_t>{3, 4, 0, 0}));
    EXPECT_EQ(CopyBytesFrom(0xFFFFFFF0u, source, 2), (std::vector<uint8_t>{0, 0}));
    std::vector<uint8_t> buffer(3, 9);
    CopyBytesAt(buffer, 1, source);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 1, 2}));
    CopyBytesAt(buffer, 7, source);
    EXPECT_EQ(buffer, (std::vector<uint8_t>{9, 1, 2}));
}

// The width rounds up to 2, 4 or 8 digits, and bits above it are dropped: 0x1A5 in 8 bits shows as
// 0xA5. More than 32 bits gives no text.
TEST(BitFunctions, RegisterValuesShowInTheirWidthsDigits) {
    EXPECT_EQ(FormatRegisterValue(0x1A5, 8), "0xA5");
    EXPECT_EQ(FormatRegisterValue(0xABC, 12), "0x0ABC");
    EXPECT_EQ(FormatRegisterValue(0x1ABCD, 17), "0x0001ABCD");
    EXPECT_EQ(FormatRegisterValue(0x1ABCD, 32), "0x0001ABCD");
    EXPECT_EQ(FormatRegisterValue(0x1ABCD, 33), std::nullopt);
}

}  // namespace
}  // namespace qz::optionbytes
