// Sector numbers, sector tables, page lists and write-protection regions of series 3215 and 3219,
// from the object's own data (no chip needed).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "targets/sector/sector_series.h"

namespace {

// Sector arithmetic is checked here on bare series objects whose flash size and option image the
// tests fill in by hand. Recognised stands in for connecting to a chip: it sets the size fields
// and then has the object build its write-protection regions and page list from them. The tests
// compare those results, the sector lookups and the control-register bits with fixed tables.
// Option image bytes that affect the page list must be set before Recognised runs.
template <class Series>
void Recognised(Series& target, uint32_t flashKB, uint32_t pageCount) {
    target.FlashKB = flashKB;
    target.PageCount = pageCount;
    // The end is inclusive, 0x0807FFFF for 512 KB, and is set before the two build calls so that
    // they work on the finished size.
    target.FlashEnd = target.FlashBase + flashKB * 1024 - 1;
    target.BuildWPRegions();
    target.BuildPageList();
}

std::vector<uint32_t> Indices(const std::vector<PageRecord>& pages) {
    std::vector<uint32_t> indices;
    for (const PageRecord& page : pages) {
        indices.push_back(page.Index);
    }
    return indices;
}

// Both ends are included, so Range(0, 27) gives 28 values.
std::vector<uint32_t> Range(uint32_t first, uint32_t last) {
    std::vector<uint32_t> values;
    for (uint32_t i = first; i <= last; ++i) {
        values.push_back(i);
    }
    return values;
}

TEST(SectorNumberTest, EachSectorIsWrittenToCtlAsItsSeriesNumbersIt) {
    struct Case {
        bool is3219;
        int32_t sector;
        uint32_t bits;
    };
    // The sector number sits from bit 3 upwards. On the 3215, sectors 12 to 23 are written as 16
    // to 27 and sectors from 24 on as 12 onwards. On the 3219, sectors from 32 on set 0x800 and
    // count from 0 again, so 33 becomes 0x800 | 8 = 0x808.
    const Case cases[] = {
        {false, 0, 0x00},
        {false, 11, 11u << 3},
        {false, 12, 16u << 3},
        {false, 23, 27u << 3},
        {false, 24, 12u << 3},
        {false, 30, 18u << 3},
        {true, 12, 12u << 3},
        {true, 31, 31u << 3},
        {true, 32, 0x800},
        {true, 33, 0x800 | 1u << 3},
        {true, 53, 0x800 | 21u << 3},
    };
    QZ32MCU_3215 s3215;
    QZ32MCU_3219 s3219;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sector) + (c.is3219 ? " on the 3219" : " on the 3215"));
        EXPECT_EQ(c.is3219 ? s3219.SectorSelectBits(c.sector) : s3215.SectorSelectBits(c.sector), c.bits);
    }
}

TEST(SectorTableTest, TheSectorOfAnAddressAndNoneOutsideTheFlash) {
    QZ32MCU_3215 target;
    Recognised(target, 3072, 28);
    EXPECT_EQ(target.SectorIndexOf(0x08100000), 12);
    EXPECT_EQ(target.SectorIndexOf(0x0800FFFF), 3);
    EXPECT_EQ(target.SectorIndexOf(0x20000000), 0) << "the slot answers 0 when no sector holds it";
    // FindSectorIndex can tell a miss from sector 0, which SectorIndexOf cannot.
    EXPECT_EQ(target.FindSectorIndex(0x20000000), -1);
    EXPECT_EQ(target.FindSectorIndex(0x08300000), -1) << "sector 28 lies beyond this part's flash";
    uint32_t size = 0;
    EXPECT_EQ(target.GetPageInfo(0x08210000, size), 0x08200000u);
    EXPECT_EQ(size, 0x40000u);
    // A marker value: a failed lookup must return 0 and leave the caller's size as it was.
    size = 7;
    EXPECT_EQ(target.GetPageInfo(0x08300000, size), 0u);
    EXPECT_EQ(size, 7u);
}

TEST(SectorPageListTest, The3215ListsItsSectorsAndTwoAreaModeRenumbersTheSecondArea) {
    QZ32MCU_3215 target;
    Recognised(target, 3072, 28);
    EXPECT_EQ(Indices(target.PageList), Range(0, 27));
    EXPECT_EQ(target.PageList[4].Size, 0x10000u);
    EXPECT_EQ(target.PageList[24].Start, 0x08200000u);
    EXPECT_EQ(target.PageList.back().End, 0x082FFFFFu);
    EXPECT_EQ(target.PageList[0].Name, "Sector");

    QZ32MCU_3215 twoArea;
    // Byte 9 holds bits 24 to 31 of the first option word, so 0x40 is bit 30, the two-area mode.
    // It is set before Recognised because the page list depends on it.
    twoArea.OPTBytesImage[9] = 0x40;
    twoArea.OPTBytesImageValid = true;
    // In two-area mode 1024 KB is split into 16 sectors, where the same size otherwise has 12.
    Recognised(twoArea, 1024, 16);
    std::vector<uint32_t> expected = Range(0, 7);
    const std::vector<uint32_t> second = Range(12, 19);
    expected.insert(expected.end(), second.begin(), second.end());
    EXPECT_EQ(Indices(twoArea.PageList), expected);
    // Position 8 in the list carries sector number 12, so a position must not be used as a sector
    // number.
    EXPECT_EQ(twoArea.PageList[8].Start, 0x08080000u);
    EXPECT_EQ(twoArea.PageList[8].Size, 0x4000u);
}

TEST(SectorPageListTest, The3219KeepsItsSectorNumbersWhateverItsFlashSize) {
    struct Case {
        uint32_t flashKB;
        uint32_t pageCount;
        std::vector<uint32_t> indices;
        uint32_t lastEnd;
    };
    std::vector<uint32_t> full = Range(0, 53);
    std::vector<uint32_t> partial = Range(0, 45);
    // The 40 small sectors fill 4096 KB and the rest are 256 KB each: 5632 KB gives 40 + 6 = 46
    // sectors.
    const Case cases[] = {
        {7680, 54, full, 0x0877FFFF},
        {5632, 46, partial, 0x0857FFFF},
        {2048, 20, Range(0, 19), 0x081FFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flashKB);
        QZ32MCU_3219 target;
        Recognised(target, c.flashKB, c.pageCount);
        EXPECT_EQ(Indices(target.PageList), c.indices);
        EXPECT_EQ(target.PageList.back().End, c.lastEnd);
        // Starting one below the flash makes the first page begin exactly at FlashBase. From there
        // each page must follow the last with no gap or overlap.
        uint32_t previousEnd = target.FlashBase - 1;
        for (const PageRecord& page : target.PageList) {
            EXPECT_EQ(page.Start, previousEnd + 1) << page.Index;
            previousEnd = page.End;
        }
    }
    QZ32MCU_3219 target;
    Recognised(target, 7680, 54);
    EXPECT_EQ(target.SecondSectorTable[40].Start, 0x08400000u);
    EXPECT_EQ(target.SectorIndexOf(0x08400000), 40);
    EXPECT_EQ(target.PageList[20].Start, 0x08200000u);
}

TEST(SectorWriteProtectionTest, RegionsFollowTheSectorsAndTheLastCoversTheRestOfTheFlash) {
    struct Case {
        bool is3219;
        uint32_t flashKB;
        uint32_t pageCount;
        size_t regions;
        uint32_t lastStart;
        uint32_t lastEnd;
    };
    // The 3215 has at most 24 regions here and the 3219 has 40. With 3072 KB, region 23 starts at
    // its own sector, 0x081E0000, and stretches over sectors 24 to 27 to the end of flash.
    const Case cases[] = {
        {false, 512, 8, 8, 0x08060000, 0x0807FFFF},
        {false, 1024, 12, 12, 0x080E0000, 0x080FFFFF},
        {false, 3072, 28, 24, 0x081E0000, 0x082FFFFF},
        {true, 7680, 54, 40, 0x083E0000, 0x0877FFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flashKB);
        QZ32MCU_3215 s3215;
        QZ32MCU_3219 s3219;
        QZ32MCU_3215& target = c.is3219 ? s3219 : s3215;
        // Recognised is called on the concrete object, so its template works with the real series
        // type and not with the base reference.
        if (c.is3219) {
            Recognised(s3219, c.flashKB, c.pageCount);
        } else {
            Recognised(s3215, c.flashKB, c.pageCount);
        }
        ASSERT_EQ(target.WPRegions.size(), c.regions);
        EXPECT_EQ(target.WPRegions.rbegin()->second.Start, c.lastStart);
        EXPECT_EQ(target.WPRegions.rbegin()->second.End, c.lastEnd);
    }
}

TEST(SectorWriteProtectionTest, EachRegionReadsItsOwnBitOfTheImage) {
    struct Case {
        bool is3219;
        size_t byte;
        int bit;
        int32_t region;
    };
    // On the 3215, bytes 8 and 9 hold regions 0 to 11 and bytes 24 and 25 hold 12 to 23. The 3219
    // has byte 12 for 12 to 19, bytes 24 and 25 for 20 to 31, and byte 28 for 32 to 39.
    const Case cases[] = {
        {false, 8, 0, 0},  {false, 9, 3, 11}, {false, 24, 0, 12}, {false, 25, 3, 23},
        {true, 8, 5, 5},   {true, 12, 0, 12}, {true, 12, 7, 19},  {true, 24, 0, 20},
        {true, 25, 3, 31}, {true, 28, 0, 32}, {true, 28, 7, 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.region) + (c.is3219 ? " on the 3219" : " on the 3215"));
        QZ32MCU_3215 s3215;
        QZ32MCU_3219 s3219;
        QZ32MCU_3215& target = c.is3219 ? s3219 : s3215;
        if (c.is3219) {
            Recognised(s3219, 7680, 54);
        } else {
            Recognised(s3215, 3072, 28);
        }
        std::fill(target.OPTBytesImage.begin(), target.OPTBytesImage.end(), 0xFF);
        target.OPTBytesImage[9] = 0x0F;  // DRP clear: a clear bit protects
        // Must follow the line that sets byte 9, as some cases clear a bit in that same byte: bit
        // 3 turns 0x0F into 0x07 and protects region 11.
        target.OPTBytesImage[c.byte] &= uint8_t(~(1u << c.bit));
        EXPECT_EQ(target.ReadWPState(), 1);
        for (const auto& [index, region] : target.WPRegions) {
            EXPECT_EQ(region.Protected, index == c.region ? 1u : 0u) << index;
        }
        // With the bit set again, a second read must drop the protection found by the first.
        target.OPTBytesImage[c.byte] |= uint8_t(1u << c.bit);
        EXPECT_EQ(target.ReadWPState(), 0);
    }
}

}  // namespace
