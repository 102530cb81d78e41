// Series 3273's page table, protected areas and option-image offsets, on the object alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "targets/secondgen/series_3273.h"
#include "targets/target_globals.h"

namespace {

// Checks the page table, protected areas and option-byte image of a series object with no probe or
// chip attached. The option image is the shared state: each test writes words into it, then calls
// the method that decodes it and compares the tables or regions that come out. UseLayout has to
// run before a layout-dependent check, because it fills the image, sets the flash end and applies
// the bank layout. The last group goes the other way and checks which image bytes a write by
// option address reaches.
constexpr uint32_t kFlash = 0x08000000;

// Stores the value least significant byte first at byte offset word * 4, so word 21 fills bytes 84
// to 87, the end of the 88-byte image.
void SetImageWord(QZ32MCU_3273& target, size_t word, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        target.OPTBytesImage[word * 4 + i] = uint8_t(value >> (8 * i));
    }
}

// A 512 KB part whose image chooses the layout; every area empty.
void UseLayout(QZ32MCU_3273& target, bool dualBank) {
    target.FlashEnd = kFlash + 512 * 1024 - 1;
    // The two values differ only in bit 22: set selects two banks with 1 KB pages, clear selects
    // one bank with 2 KB pages.
    SetImageWord(target, 0, dualBank ? 0xFFFFFFAA : 0xFFBFFFAA);
    // Start 0x7FFF with end 0 puts the start above the end, which reads as no readout area.
    for (size_t word : {1u, 9u}) {
        SetImageWord(target, word, 0x7FFF);
        SetImageWord(target, word + 1, 0);
    }
    // The low byte is the first page and bits 16 to 23 the last, so 0xFF means first 255, last 0:
    // empty.
    for (size_t word : {3u, 4u, 11u, 12u}) {
        SetImageWord(target, word, 0xFF);
    }
    // These two words hold a page count rather than a first and last page, so zero is their empty
    // value.
    SetImageWord(target, 20, 0);
    SetImageWord(target, 21, 0);
    // Must come last: the layout is taken from the image and flash end set above.
    target.ApplyBankLayout();
}

TEST(Series3273PageTable, EachBankLayoutCoversTheFlash) {
    QZ32MCU_3273 dual;
    UseLayout(dual, true);
    EXPECT_EQ(dual.PageTableCount, 512);
    // Page 300 of 1 KB starts at 300 * 0x400 = 0x4B000 from the flash base.
    EXPECT_EQ(dual.PageTable[300].Start, 0x0804B000u);
    EXPECT_EQ(dual.PageTable[511].End, 0x0807FFFFu);
    EXPECT_EQ(dual.PageIndexOf(0x0804B3FF), 300);
    uint32_t size = 0;
    EXPECT_EQ(dual.GetPageInfo(0x0804B3FF, size), 0x0804B000u);
    EXPECT_EQ(size, 1024u);

    QZ32MCU_3273 single;
    UseLayout(single, false);
    EXPECT_EQ(single.PageTableCount, 256);
    EXPECT_EQ(single.PageTable[255].End, 0x0807FFFFu);
    // The same address as in the two-bank check falls in page 0x4B3FF / 0x800 = 150, whose start
    // is again 0x4B000, so only index and size differ.
    EXPECT_EQ(single.PageIndexOf(0x0804B3FF), 150);
    EXPECT_EQ(single.GetPageInfo(0x0804B3FF, size), 0x0804B000u);
    EXPECT_EQ(size, 2048u);
    EXPECT_EQ(single.PageIndexOf(0x08080000), -1) << "entries past the flash are not used";
}

TEST(Series3273PageTable, AFlashNeedingMoreThan512EntriesStopsAt512) {
    QZ32MCU_3273 target;
    UseLayout(target, true);
    // 2 MB in 1 KB pages would need 2048 entries. The flash end is changed after the layout was
    // applied, so the table has to be rebuilt explicitly.
    target.FlashEnd = kFlash + 2 * 1024 * 1024 - 1;
    target.RebuildPageTable();
    EXPECT_EQ(target.PageTableCount, 512);
    EXPECT_EQ(target.PageIndexOf(0x0807FFFF), 511);
    // This address is inside the 2 MB flash but past the last entry, so it is treated like one
    // outside the flash: index -1 and page start 0.
    EXPECT_EQ(target.PageIndexOf(0x08080000), -1);
    uint32_t size = 7;
    EXPECT_EQ(target.GetPageInfo(0x08080000, size), 0u);
    EXPECT_EQ(target.PageIndexOf(0x07FFFFFF), -1);
}

TEST(Series3273PageTable, PageListFollowsTheImagesLayout) {
    for (const bool dualBank : {true, false}) {
        SCOPED_TRACE(dualBank);
        QZ32MCU_3273 target;
        target.FlashKB = 512;
        UseLayout(target, dualBank);
        ASSERT_EQ(target.BuildPageList(), 1);
        ASSERT_EQ(target.PageList.size(), size_t(target.PageTableCount));
        for (size_t i = 0; i < target.PageList.size(); ++i) {
            ASSERT_EQ(target.PageList[i].Start, target.PageTable[i].Start) << i;
            ASSERT_EQ(target.PageList[i].Size, target.PageTable[i].SizeKB * 1024) << i;
        }
        // Both indices name the page at 0x0804B000. With two banks of 256 pages, page 300 is
        // number 300 - 256 = 44 of bank 1; with one bank the number stays 150.
        const PageRecord& page300 = target.PageList[dualBank ? 300 : 150];
        EXPECT_EQ(page300.Word1, dualBank ? 1u : 0u) << "bank number";
        EXPECT_EQ(page300.Index, dualBank ? 44u : 150u) << "number within the bank";
    }
}

// One image word to change on top of the empty layout, and the area it should yield. The word is
// an index into the image, not a byte offset.
struct AreaCase {
    const char* name;
    bool dualBank;
    size_t word;
    uint32_t value;
    // The one area built, or none when start is above end.
    uint32_t start;
    uint32_t end;
};

class Series3273Areas : public ::testing::TestWithParam<AreaCase> {};

TEST_P(Series3273Areas, ImageWordsGiveTheirArea) {
    const AreaCase& c = GetParam();
    QZ32MCU_3273 target;
    UseLayout(target, c.dualBank);
    SetImageWord(target, c.word, c.value);
    // Every other area was left empty by UseLayout, so a region found here can only come from the
    // word under test.
    target.ReadWPState();
    if (c.start > c.end) {
        EXPECT_TRUE(target.WPRegions.empty());
        return;
    }
    ASSERT_EQ(target.WPRegions.size(), 1u);
    EXPECT_EQ(target.WPRegions.at(0).Start, c.start);
    EXPECT_EQ(target.WPRegions.at(0).End, c.end);
}

// Write-protection bounds are inclusive pages: 1 | 2 << 16 in bank 2 gives 0x08040000 + 1 * 0x400
// up to 0x08040000 + 3 * 0x400 - 1 = 0x08040BFF. With one bank the same word counts 2 KB pages
// from the flash base, giving 0x08000800 to 0x080017FF. A securable value is a page count from the
// start of the bank, so 2 covers 0x800 or 0x1000 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, Series3273Areas,
    ::testing::Values(AreaCase{"WpStartAboveEnd", true, 3, 5 | 3 << 16, 1, 0},
                      AreaCase{"WpEqualBytesOnePageDual", true, 4, 4 | 4 << 16, 0x08001000, 0x080013FF},
                      AreaCase{"WpEqualBytesOnePageSingle", false, 4, 4 | 4 << 16, 0x08002000, 0x080027FF},
                      AreaCase{"WpBank2Dual", true, 11, 1 | 2 << 16, 0x08040400, 0x08040BFF},
                      AreaCase{"WpBank2SingleIsBank1", false, 11, 1 | 2 << 16, 0x08000800, 0x080017FF},
                      AreaCase{"Securable2Dual", true, 21, 2, 0x08040000, 0x080407FF},
                      AreaCase{"Securable1Single", false, 20, 2, 0x08000000, 0x08000FFF}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Series3273Areas, ReadoutAreaCountsUnitsOfTheLayout) {
    for (const auto& [dualBank, unit] : {std::pair{true, 8u}, std::pair{false, 16u}}) {
        QZ32MCU_3273 target;
        UseLayout(target, dualBank);
        // If bit 15 were kept, the start would be above end unit 5 and the area would vanish.
        // Masked, units 4 to 5 inclusive give bytes 32 to 47 with 8-byte units and 64 to 95 with
        // 16-byte units.
        SetImageWord(target, 1, 0x8004);  // bit 15 is not part of the unit number
        SetImageWord(target, 2, 0x0005);
        target.ReadWPState();
        ASSERT_EQ(target.WPRegions.size(), 1u);
        EXPECT_EQ(target.WPRegions.at(0).Start, kFlash + 4 * unit);
        EXPECT_EQ(target.WPRegions.at(0).End, kFlash + 6 * unit - 1);
        EXPECT_EQ(target.ProtectedAreas[0].Flag, 1u);
        EXPECT_EQ(target.ProtectedAreas[1].Flag, 0u);
    }
}

TEST(Series3273OptionBytes, OffsetsOfBothGroups) {
    QZ32MCU_3273 target;
    // Option words lie 8 bytes apart in the address space but are packed 4 apart in the image, so
    // 0x1FFF7820 maps to 0x20 / 2 = 16. The word at +0x28 of each group breaks this pattern and
    // goes to the end, at 80 and 84. Addresses between words give -1.
    const std::pair<uint32_t, int32_t> cases[] = {
        {0x1FFF7800, 0},  {0x1FFF7808, 4},  {0x1FFF7820, 16}, {0x1FFF7828, 80}, {0x1FFFF808, 36},
        {0x1FFFF820, 48}, {0x1FFFF828, 84}, {0x1FFF7804, -1}, {0x1FFFF800, -1}, {0x1FFF7830, -1}};
    for (const auto& [address, offset] : cases) {
        EXPECT_EQ(target.OPTByteOffset(address), offset) << std::hex << address;
    }
}

class Series3273PutOptionBytes : public ::testing::Test {
protected:
    void SetUp() override {
        CurrentTarget = std::make_unique<QZ32MCU_3273>();
        // 0xEE occurs in none of the values the tests write, so a byte still holding it was not
        // touched.
        std::fill(Image().begin(), Image().end(), 0xEE);
    }
    void TearDown() override { CurrentTarget.reset(); }
    std::vector<uint8_t>& Image() { return CurrentTarget->OPTBytesImage; }
};

// The worker hands over a region cut at its exclusive end: 47 bytes, the last word partial and
// without an offset. Only the caller's bytes are read (a sanitizer build catches a read past).
TEST_F(Series3273PutOptionBytes, FortySevenBytesStoreTheWordsWithOffsets) {
    auto values = std::make_unique<uint8_t[]>(47);
    for (uint8_t i = 0; i < 47; ++i) {
        // Each byte holds its own distance from the start address, so a value found in the image
        // tells which address it came from.
        values[i] = i;
    }
    CurrentTarget->PutOPTBytes(values.get(), 47, 0x1FFF7800);
    const std::vector<uint8_t>& image = Image();
    // Input bytes 8 to 11 land at image offset 4, and bytes 40 to 43 at offset 80.
    const std::pair<size_t, uint8_t> stored[] = {{0, 0},   {3, 3},   {4, 8},  {12, 24},
                                                 {16, 32}, {80, 40}, {83, 43}};
    for (const auto& [offset, value] : stored) {
        EXPECT_EQ(image[offset], value) << offset;
    }
    EXPECT_EQ(image[20], 0xEE) << "no offset for the words between";
    EXPECT_EQ(image[84], 0xEE);
}

TEST_F(Series3273PutOptionBytes, ATrailingPartialWordKeepsTheImagesOtherBytes) {
    const uint8_t values[] = {1, 2, 3};
    CurrentTarget->PutOPTBytes(values, 3, 0x1FFFF828);
    // Bytes 84 to 86 are replaced and byte 87, the last of the image, keeps its fill.
    EXPECT_EQ(std::vector<uint8_t>(Image().begin() + 84, Image().end()),
              (std::vector<uint8_t>{1, 2, 3, 0xEE}));
    CurrentTarget->PutOPTBytes(values, 3, 0x1FFFF804);  // no offset: skipped
    // Counting over the whole image shows that the second call stored nothing anywhere.
    EXPECT_EQ(std::count(Image().begin(), Image().end(), 0xEE), 88 - 3);
}

}  // namespace
