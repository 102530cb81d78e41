// The write-protected areas that series 32305 and 32305L read from their option image: up to
// five address areas, each built only when it protects something.
#include <gtest/gtest.h>

#include <vector>

#include "targets/secondgen/second_gen_series.h"

namespace {

// These tests feed hand-made option images to target objects and check the write-protected regions
// that ReadWPState builds from them, with no probe or chip involved. The area tests begin with the
// EmptyAreas image, which describes no area at all, and overwrite just the words of the areas they
// want. ReadWPState then turns those words into WPRegions, keyed from 0 in the order built. The
// last test checks the sizes and area units that the constructors set.
constexpr uint32_t kFlash = 0x08000000;

// Stores the lowest byte first, so 0xFFFFFFA5 at offset 0 puts 0xA5 into image[0]. Nothing checks
// the bounds: four bytes must exist from offset on.
void PutWord(std::vector<uint8_t>& image, size_t offset, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        image[offset + i] = uint8_t(value >> (8 * i));
    }
}

// No area: starts above ends, area E of size 0.
std::vector<uint8_t> EmptyAreas() {
    std::vector<uint8_t> image(120, 0xFF);
    PutWord(image, 0, 0xFFFFFFA5);
    // Area A has its start at offset 8 and its end at offset 16. A start of 0x7F above an end of 0
    // leaves the area out.
    PutWord(image, 8, 0x7F);
    PutWord(image, 16, 0);
    // Areas B and C pack both limits into one word: 0x3F is a start of 0x3F in the low half and an
    // end of 0 in the high half.
    PutWord(image, 24, 0x3F);
    PutWord(image, 32, 0x3F);
    PutWord(image, 40, 0x7F);
    PutWord(image, 48, 0);
    PutWord(image, 112, 0);
    return image;
}

struct AreaCase {
    const char* name;
    // A case that needs one word rewrites offset 0 with the value EmptyAreas already put there, so
    // its second write changes nothing.
    size_t offset;  // the word changed
    uint32_t value;
    size_t secondOffset;
    uint32_t secondValue;
    std::vector<WPRegion> expected;  // built areas, keys 0, 1, ...
};

TEST(SecondGenWPAreas, EachAreaIsBuiltFromItsOptionWords) {
    // Ends are inclusive. 0x82 and 0x83 masked to 7 bits give units 2 and 3 of 512 bytes, so area
    // A runs from 0x08000400 to 0x080007FF. Area E has a size instead of an end and begins at the
    // start of flash.
    const AreaCase cases[] = {
        {"A from 5 to 3: none", 8, 5, 16, 3, {}},
        {"A from 0 to 0: one unit", 8, 0, 16, 0, {{kFlash, kFlash + 511, 1}}},
        {"A masked to 7 bits", 8, 0x82, 16, 0x83, {{kFlash + 2 * 512, kFlash + 4 * 512 - 1, 1}}},
        {"B halfwords", 24, 0x00030002, 0, 0xFFFFFFA5, {{kFlash + 2 * 1024, kFlash + 4 * 1024 - 1, 1}}},
        {"C halfwords", 32, 0x00000000, 0, 0xFFFFFFA5, {{kFlash, kFlash + 1023, 1}}},
        {"D words", 40, 4, 48, 6, {{kFlash + 4 * 512, kFlash + 7 * 512 - 1, 1}}},
        {"E of size 0: none", 112, 0, 0, 0xFFFFFFA5, {}},
        {"E of 3 units", 112, 3, 0, 0xFFFFFFA5, {{kFlash, kFlash + 3 * 1024 - 1, 1}}},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.name);
        QZ32MCU_32305 target;
        target.FlashEnd = kFlash + 0xFFFF;
        target.OPTBytesImage = EmptyAreas();
        PutWord(target.OPTBytesImage, c.offset, c.value);
        PutWord(target.OPTBytesImage, c.secondOffset, c.secondValue);
        EXPECT_EQ(target.ReadWPState(), c.expected.empty() ? 0 : 1);
        // Stops the test on a wrong count, because at() below throws for a missing key.
        ASSERT_EQ(target.WPRegions.size(), c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const WPRegion& region = target.WPRegions.at(int32_t(i));
            EXPECT_EQ(region.Start, c.expected[i].Start);
            EXPECT_EQ(region.End, c.expected[i].End);
            EXPECT_EQ(region.Protected, 1u);
        }
    }
}

TEST(SecondGenWPAreas, The32305LUsesSixBitUnitsAndSmallerAreaUnits) {
    QZ32MCU_32305L target;
    target.FlashEnd = kFlash + 0x7FFF;
    target.OPTBytesImage = EmptyAreas();
    PutWord(target.OPTBytesImage, 8, 0x41);  // masked to 1
    PutWord(target.OPTBytesImage, 16, 0x41);
    PutWord(target.OPTBytesImage, 112, 2);
    EXPECT_EQ(target.ReadWPState(), 1);
    ASSERT_EQ(target.WPRegions.size(), 2u);
    EXPECT_EQ(target.WPRegions.at(0).Start, kFlash + 512);
    EXPECT_EQ(target.WPRegions.at(0).End, kFlash + 1023);
    EXPECT_EQ(target.WPRegions.at(1).End, kFlash + 2 * 512 - 1);  // area E in 512-byte units
    // Both areas end at 0x080003FF, so this range begins at the first unprotected byte.
    EXPECT_EQ(target.IsRangeWriteProtected(kFlash + 1024, 0x100), 0);
}

TEST(SecondGenWPAreas, ReadingAgainReplacesTheEarlierAreas) {
    QZ32MCU_32305 target;
    target.OPTBytesImage = EmptyAreas();
    PutWord(target.OPTBytesImage, 112, 1);
    EXPECT_EQ(target.ReadWPState(), 1);
    // The second image builds nothing, so a region left over from the first read would show up
    // here.
    target.OPTBytesImage = EmptyAreas();
    EXPECT_EQ(target.ReadWPState(), 0);
    EXPECT_TRUE(target.WPRegions.empty());
}

TEST(SecondGenSeries, ConstructorSettings) {
    QZ32MCU_32305 full;
    QZ32MCU_32305L low;
    EXPECT_EQ(full.OneTPBase, 0x1FFF7000u);
    EXPECT_EQ(full.OneTPSize, 1024);
    EXPECT_EQ(low.OneTPSize, 512);
    EXPECT_EQ(low.OneTPBuffer.size(), 512u);
    // Base-class pointers let one set of checks run over both objects.
    for (const QZ32MCU_32305* t :
         {static_cast<const QZ32MCU_32305*>(&full), static_cast<const QZ32MCU_32305*>(&low)}) {
        EXPECT_EQ(t->OPTBytesBase, 0x1FFF7800u);
        EXPECT_EQ(t->OPTBytesSize, 120);
        EXPECT_EQ(t->OPTBytesImage.size(), 120u);
        EXPECT_EQ(t->OPTBytesImage[0], 0xFF);
        EXPECT_EQ(t->ProgramUnitBits, 64);
        EXPECT_FALSE(t->ProgramRoutine.IsEmpty());
        EXPECT_FALSE(t->BlankCheckRoutine.IsEmpty());
        EXPECT_FALSE(t->ChecksumRoutine.IsEmpty());
    }
    EXPECT_EQ(full.WPAreaUnit2, 1024u);
    EXPECT_EQ(low.WPAreaUnit2, 512u);
}

}  // namespace
