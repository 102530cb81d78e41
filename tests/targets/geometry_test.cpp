// Page numbering, range kinds, special areas and write-protection regions of the target object.
#include <gtest/gtest.h>

#include "chipdb/qz_mcu_dll.h"
#include "targets/hp/series_3271.h"
#include "targets/qz32mcu.h"

namespace {

// A target recognised as the given part: parameters loaded, ends set as recognition sets them.
template <class T = QZ32MCU>
std::unique_ptr<T> Recognised(const char* partNo) {
    // Selects the part whose parameters LoadChipParameters then takes, so it must come first.
    // EXPECT is used because ASSERT cannot return from a function that has a result.
    EXPECT_EQ(QZ32MCU_InitParaByPartNo(partNo), 1) << partNo;
    auto target = std::make_unique<T>();
    target->LoadChipParameters();
    // Ends are inclusive: 64 KB from 0x08000000 ends at 0x0800FFFF.
    target->FlashEnd = target->FlashBase + target->FlashKB * 1024 - 1;
    target->SRAMEnd = target->SRAMBase + uint32_t(target->SRAMKB) * 1024 - 1;
    return target;
}

struct PageInfoCase {
    const char* part;
    uint32_t address;
    // Does not tell by itself whether a page exists: an address past the last page still gets the
    // index it would have (64 on a 64-page chip), and one below the flash base gets -1.
    int32_t index;
    uint32_t start;  // 0: not found
    // Not compared when `start` is 0; the test then expects the caller's value to be untouched.
    uint32_t size;
};

class PageLookup : public ::testing::TestWithParam<PageInfoCase> {};

TEST_P(PageLookup, FindsThePageOfAnAddressByTheBankRule) {
    const PageInfoCase& c = GetParam();
    auto target = Recognised(c.part);
    // Marker values, to tell an output left alone from one that was written.
    uint32_t size = 0xAAAA;
    uint32_t start = 0xBBBB;
    EXPECT_EQ(target->GetPageIndexInfo(c.address, size, start), c.index);
    EXPECT_EQ(start, c.start ? c.start : 0xBBBBu);
    EXPECT_EQ(size, c.start ? c.size : 0xAAAAu);
    size = 0xAAAA;
    // Returns the page start, or 0 when there is no page, where GetPageIndexInfo returns the
    // index.
    EXPECT_EQ(target->GetPageInfo(c.address, size), c.start);
    EXPECT_EQ(size, c.start ? c.size : 0xAAAAu) << "size untouched when no page is found";
}

// On the 1024 KB part the first 256 pages are 2 KB each and fill 512 KB, up to 0x0807FFFF; from
// 0x08080000 pages are 4 KB. For 0x080FFFFF the offset in the second bank is 0x7FFFF, which is 127
// whole pages, so the index is 256 + 127 = 383 and the page starts at 0x080FF000.
INSTANTIATE_TEST_SUITE_P(Banks, PageLookup,
                         ::testing::Values(PageInfoCase{"QZ3201C064", 0x08000000, 0, 0x08000000, 1024},
                                           PageInfoCase{"QZ3201C064", 0x0800FFFF, 63, 0x0800FC00, 1024},
                                           PageInfoCase{"QZ3201C064", 0x08010000, 64, 0,
                                                        0},  // beyond the chip's pages
                                           PageInfoCase{"QZ3203V1024", 0x0807FFFF, 255, 0x0807F800, 2048},
                                           PageInfoCase{"QZ3203V1024", 0x08080000, 256, 0x08080000, 4096},
                                           PageInfoCase{"QZ3203V1024", 0x080FFFFF, 383, 0x080FF000, 4096},
                                           PageInfoCase{"QZ3201R512", 0x0807FFFF, 255, 0x0807F800, 2048},
                                           // Below the flash base: no page and no wrapped index.
                                           PageInfoCase{"QZ3201C064", 0x07FFFFFF, -1, 0, 0},
                                           PageInfoCase{"QZ3201C064", 0x00000000, -1, 0, 0}));

// An index is an offset counted in pages, so a page size of zero must give "no page" and leave
// both outputs as they were.
TEST(PageLookup, PageSizeZeroBeforeRecognitionFindsNoPage) {
    QZ32MCU target;  // PageSize 0 until recognised
    uint32_t size = 7;
    uint32_t start = 9;
    EXPECT_EQ(target.GetPageIndexInfo(0x08000400, size, start), -1);
    EXPECT_EQ(target.GetPageInfo(0x08000400, size), 0u);
    EXPECT_EQ(size, 7u);
    EXPECT_EQ(start, 9u);
}

TEST(PageLookup, SecondBankPageSizeZeroFindsNoPage) {
    auto target = Recognised<QZ32MCU_3271>("QZ3271Z2048");  // Bank1PageSize 0 from 0x083C0000
    uint32_t size = 7;
    uint32_t start = 9;
    EXPECT_EQ(target->GetPageIndexInfo(0x083C0000, size, start), -1);
    // The first bank of the same target still resolves: offset 0x2000 with 8 KB pages is page 1.
    EXPECT_EQ(target->GetPageIndexInfo(0x08002000, size, start), 1);
    EXPECT_EQ(start, 0x08002000u);
    EXPECT_EQ(size, 8192u);
}

TEST(PageList, OneBankUpTo512KBAndBankOnePagesFollowPage255) {
    auto small = Recognised("QZ3201R512");
    ASSERT_EQ(small->BuildPageList(), 1);
    ASSERT_EQ(small->PageList.size(), 256u);
    EXPECT_EQ(small->PageList.back().End, 0x0807FFFFu);

    auto large = Recognised("QZ3203V1024");
    large->BuildPageList();
    // 256 pages of 2 KB, then the remaining 512 KB as 128 pages of 4 KB. Index and start address
    // run on across the bank border without a gap.
    ASSERT_EQ(large->PageList.size(), 384u);
    const PageRecord& last0 = large->PageList[255];
    const PageRecord& first1 = large->PageList[256];
    EXPECT_EQ(first1.Index, 256u);
    EXPECT_EQ(first1.Start, last0.End + 1);
    EXPECT_EQ(first1.Size, 4096u);
    EXPECT_EQ(first1.Name, "Page");
    EXPECT_EQ(large->PageList.back().End, 0x080FFFFFu);
}

TEST(PageList, UniformPagesBuildEqualPagesFromTheBase) {
    auto target = Recognised("QZ3203V1024");
    target->UniformPages = 1;
    target->BuildPageList();
    ASSERT_EQ(target->PageList.size(), 384u);
    // Page 300 is at 0x08096000 with equal 2 KB pages; by the bank rule it would be at 0x080AC000,
    // 44 pages of 4 KB into the second bank.
    EXPECT_EQ(target->PageList[300].Start, 0x08000000u + 300 * 2048);
}

struct KindCase {
    const char* name;
    uint32_t address;
    uint32_t length;
    // In these cases 0 is main flash, 1 the data-flash area, 2 SRAM, 3 a range that starts in
    // flash and runs past its end, 4 other addresses above the flash, and -1 a range below the
    // flash or one that wraps.
    int32_t kind;
};

class RangeKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(RangeKind, ClassifiesImageRanges) {
    auto target = Recognised("QZ3201C064");  // flash to 0x0800FFFF, SRAM 20 KB at 0x20000000
    // Reset comes first because it replaces the region list with the main flash alone; areas added
    // before it would be lost.
    target->ResetFlashRegions();
    target->AddFlashRegion(0x08800000, 0x0880FFFF, 1, 5);  // a data-flash area
    target->AddSRAMRegion(0x30000000, 0x30007FFF, 0);
    const KindCase& c = GetParam();
    EXPECT_EQ(target->GetRangeKind(c.address, c.length), c.kind);
}

// The two ranges at the top differ by the wrap: 0xFFFFFF00 plus 0x100 ends exactly on the last
// address and is classified, while plus 0x200 passes it and gives -1. PastFlashEnd ends at
// 0x080100FF, beyond the flash end 0x0800FFFF.
INSTANTIATE_TEST_SUITE_P(
    Ranges, RangeKind,
    ::testing::Values(KindCase{"Flash", 0x08000000, 0x10000, 0},
                      KindCase{"PastFlashEnd", 0x0800FF00, 0x200, 3},
                      KindCase{"BelowFlash", 0x07FFFF00, 0x10, -1}, KindCase{"DataFlash", 0x08800000, 16, 1},
                      KindCase{"Sram", 0x20000000, 0x5000, 2}, KindCase{"PastSram", 0x20004F00, 0x200, 4},
                      KindCase{"SramRegion", 0x30000000, 0x100, 2}, KindCase{"Peripheral", 0x40022000, 4, 4},
                      KindCase{"WrapsPastTop", 0xFFFFFF00, 0x200, -1},
                      KindCase{"EndsAtTop", 0xFFFFFF00, 0x100, 4},
                      KindCase{"ZeroLengthInFlash", 0x08000100, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RangeKind, WithoutFlashRegionsTheFlashEndDecides) {
    auto target = Recognised("QZ3201C064");
    EXPECT_EQ(target->GetRangeKind(0x08000000, 0x10000), 0);
    // The range ends at 0x0801000F, 16 bytes past the flash, so the kind is 3 and its subtype
    // below is -1.
    EXPECT_EQ(target->GetRangeKind(0x0800FFF0, 0x20), 3);
    EXPECT_EQ(target->GetRangeSubtype(0x08000000, 0x10000), 0);
    EXPECT_EQ(target->GetRangeSubtype(0x0800FFF0, 0x20), -1);
}

TEST(RangeKind, SubtypeComesFromTheRegionHoldingTheWholeRange) {
    auto target = Recognised("QZ3201C064");
    target->ResetFlashRegions();
    // The last two arguments are the kind and the subtype that the range queries hand back.
    target->AddFlashRegion(0x08800000, 0x0880FFFF, 1, 5);
    EXPECT_EQ(target->GetRangeSubtype(0x08800000, 0x100), 5);
    // Starts inside the main flash but ends at 0x080100FF, so no single region holds all of it.
    EXPECT_EQ(target->GetRangeSubtype(0x0800FF00, 0x200), -1);
    EXPECT_EQ(target->GetRangeSubtype(0xFFFFFF00, 0x200), -1);
}

TEST(SpecialAddress, OptionBytesAndExtraRegionsWithExclusiveEnds) {
    QZ32MCU target;
    // The second value is the first address outside the region, unlike flash and SRAM regions,
    // whose End is the last address inside.
    target.ExtraRegions.push_back({0x1FFF7000, 0x1FFF7200, 0});
    EXPECT_EQ(target.IsSpecialAddress(target.OPTBytesBase), 1);
    EXPECT_EQ(target.IsSpecialAddress(target.OPTBytesBase + 15), 1);
    EXPECT_EQ(target.IsSpecialAddress(target.OPTBytesBase + 16), 0);
    EXPECT_EQ(target.IsSpecialAddress(0x1FFF71FF), 1);
    EXPECT_EQ(target.IsSpecialAddress(0x1FFF7200), 0);
    EXPECT_EQ(target.IsSpecialAddress(0x08000000), 0);
}

TEST(Regions, ResetBuildsOneRegionFromTheChipSizes) {
    auto target = Recognised("QZ3201C064");
    // A meaningless region that the reset must remove, leaving just the one built from the chip
    // sizes.
    target->AddFlashRegion(1, 2, 3, 4);
    EXPECT_EQ(target->ResetFlashRegions(), 0);
    ASSERT_EQ(target->FlashRegions.size(), 1u);
    EXPECT_EQ(target->FlashRegions[0].Start, 0x08000000u);
    EXPECT_EQ(target->FlashRegions[0].End, 0x0800FFFFu);
    EXPECT_EQ(target->ResetSRAMRegions(), 0);
    ASSERT_EQ(target->SRAMRegions.size(), 1u);
    EXPECT_EQ(target->SRAMRegions[0].End, 0x20004FFFu);
}

TEST(WriteProtection, SixtyFourKBuildsSixteenRegionsOfFourKB) {
    auto target = Recognised("QZ3201C064");
    EXPECT_EQ(target->BuildWPRegions(), 1);
    ASSERT_EQ(target->WPRegions.size(), 16u);
    EXPECT_EQ(target->WPRegions.at(15).Start, 0x0800F000u);
    EXPECT_EQ(target->WPRegions.at(15).End, 0x0800FFFFu);
    // Looked up with count, because operator[] on a map would insert the missing region.
    EXPECT_EQ(target->WPRegions.count(16), 0u);
}

TEST(WriteProtection, LastRegionReachesTheFlashEnd) {
    auto target = Recognised("QZ3203V1024");
    target->BuildWPRegions();
    ASSERT_EQ(target->WPRegions.size(), 32u);
    // 32 regions of 4 KB cover only the first 128 KB of this 1024 KB part. Region 30 keeps the
    // normal size, and region 31 is stretched to the flash end so that it takes in the rest.
    EXPECT_EQ(target->WPRegions.at(30).End, 0x0801EFFFu);
    EXPECT_EQ(target->WPRegions.at(31).Start, 0x0801F000u);
    EXPECT_EQ(target->WPRegions.at(31).End, 0x080FFFFFu);
}

TEST(WriteProtection, NoRegionStartsBeyondTheFlash) {
    auto target = Recognised("QZ3201C064");
    // A 17th region would start at 0x08010000, one past the flash end.
    target->WPRegionCount = 17;  // 16 regions fill the flash exactly
    target->BuildWPRegions();
    EXPECT_EQ(target->WPRegions.size(), 16u);
}

TEST(WriteProtection, RebuildingKeepsExistingRegions) {
    auto target = Recognised("QZ3201C064");
    // Put in before the build: only missing regions are filled in, so a protection flag already
    // recorded survives.
    target->WPRegions[0] = {0x08000000, 0x08000FFF, 1};
    target->BuildWPRegions();
    EXPECT_EQ(target->WPRegions.at(0).Protected, 1u);
    EXPECT_EQ(target->WPRegions.at(1).Protected, 0u);
}

TEST(WriteProtection, EightKBRegionSize) {
    auto target = Recognised("QZ3233R256");
    // Set before building, since the region borders are computed then: region 1 starts 8192 bytes
    // above the base.
    target->WPRegionSize = 8192;
    target->BuildWPRegions();
    ASSERT_EQ(target->WPRegions.size(), 32u);
    EXPECT_EQ(target->WPRegions.at(1).Start, 0x08002000u);
}

TEST(WriteProtection, StateComesFromClearedOptionBits) {
    auto target = Recognised("QZ3203V1024");
    target->BuildWPRegions();
    // A cleared bit means protected, so all ones is the unprotected state and the result is 0.
    std::fill(target->OPTBytesImage.begin(), target->OPTBytesImage.end(), 0xFF);
    EXPECT_EQ(target->ReadWPState(), 0);
    // Each of these bytes holds eight regions, lowest bit first. 0xFE clears bit 0 of byte 8,
    // region 0; 0x7F clears bit 7 of byte 10, region 8 + 7 = 15; 0xBF clears bit 6 of byte 14,
    // region 24 + 6 = 30.
    target->OPTBytesImage[8] = 0xFE;   // region 0
    target->OPTBytesImage[10] = 0x7F;  // region 15
    target->OPTBytesImage[14] = 0xBF;  // region 30
    EXPECT_EQ(target->ReadWPState(), 1);
    for (const auto& [index, region] : target->WPRegions) {
        EXPECT_EQ(region.Protected, (index == 0 || index == 15 || index == 30) ? 1u : 0u) << index;
    }
}

TEST(WriteProtection, StateStopsAtTheFirstMissingRegion) {
    auto target = Recognised("QZ3201C064");  // regions 0 to 15 only
    target->BuildWPRegions();
    // All bits read as protected, including those for regions this part does not have; the size
    // check below shows that none are created for them.
    std::fill(target->OPTBytesImage.begin(), target->OPTBytesImage.end(), 0x00);
    EXPECT_EQ(target->ReadWPState(), 1);
    EXPECT_EQ(target->WPRegions.size(), 16u);
}

TEST(WriteProtection, RangesOverlapProtectedRegionsOnly) {
    auto target = Recognised("QZ3201C064");
    target->BuildWPRegions();
    target->WPRegions.at(2).Protected = 1;  // 0x08002000 to 0x08002FFF
    EXPECT_EQ(target->IsRangeWriteProtected(0x08003000, 0x1000), 0) << "starts at the next region";
    EXPECT_EQ(target->IsRangeWriteProtected(0x08001000, 0x1000), 0) << "ends right before it";
    // Two bytes, the second of which is 0x08002000, the first address of the protected region.
    EXPECT_EQ(target->IsRangeWriteProtected(0x08001FFF, 2), 1);
    EXPECT_EQ(target->IsRangeWriteProtected(0x08000000, 0x10000), 1);
    EXPECT_EQ(target->IsRangeWriteProtected(0x08002800, 0), 0) << "an empty range touches nothing";
    // The 32-bit end would wrap to 0x1000.
    EXPECT_EQ(target->IsRangeWriteProtected(0xFFFFF000, 0x2000), 0) << "no wrap to low addresses";
}

}  // namespace
