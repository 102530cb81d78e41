// The 1 MB 3215 in two-area mode (option word bit 30, image byte 9 bit 6): two areas of eight
// sectors, the second from 0x08080000 indexed 12 to 19, and the page list, the sector lookups,
// the erases and the write-protection regions all following that layout.
#include "tests/support/sector_sim_harness.h"

namespace qz::targets::testing {
namespace {

// The tests act on a simulated chip through target_ and then read the simulator's flash bytes and
// its log of erased sectors, so a wrong address in the target cannot hide behind a good return
// value. The page list, the region table and the lookups are also held against each other, because
// an erase goes wrong as soon as two of them disagree. Start comes first in each test, with the
// option words that choose the layout.
constexpr const char* k3215Mid = "QZ3215V1024";
// A set nWP bit leaves its sector unprotected; bits 16 to 23 of the second word stand for sectors
// 12 to 19, so nothing in the second area starts protected.
constexpr const char* kTwoAreaWords = R"("sectorOptionWords": ["0x4FFFAAEC", "0x0FFF0000"])";
constexpr uint32_t kSecondArea = 0x08080000;
constexpr uint32_t k16K = 0x4000;

class SectorTwoAreaSimTest : public SectorSimTest {
protected:
    bool Holds(uint32_t address, uint32_t length, uint8_t value) {
        return FlashAt(address, length) == std::vector<uint8_t>(length, value);
    }
};

TEST_F(SectorTwoAreaSimTest, SecondAreaSectorsEraseWhatThePageListShows) {
    Start(k3215Mid, kTwoAreaWords);
    FillFlash(0x00);
    ASSERT_EQ(target_->ErasePageAt(kSecondArea), 1);
    EXPECT_TRUE(Holds(kSecondArea, k16K, 0xFF));
    EXPECT_TRUE(Holds(kSecondArea + k16K, 4, 0x00)) << "the next 16 KB sector is kept";
    EXPECT_TRUE(Holds(0x08090000, 4, 0x00)) << "the 64 KB sector is kept";
    // Sectors 12 to 15 fill 0x08080000 to 0x0808FFFF, so this address opens sector 16, and 0x100
    // bytes are enough to take all 64 KB of it.
    ASSERT_EQ(target_->EraseRange(0x08090000, 0x100), 1);
    EXPECT_TRUE(Holds(0x08090000, 0x10000, 0xFF));
    EXPECT_TRUE(Holds(0x080A0000, 4, 0x00));
    EXPECT_EQ(Fmc().Work().erasedSectors, (std::vector<int32_t>{12, 16}));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SectorTwoAreaSimTest, PageListSectorLookupAndRegionsAgree) {
    Start(k3215Mid, kTwoAreaWords);
    // Sixteen entries, although the indexes run up to 19: an index is not a position in the list,
    // which is why the regions below are looked up by key.
    ASSERT_EQ(target_->PageList.size(), 16u);
    EXPECT_EQ(target_->WPRegions.size(), 16u);
    for (const PageRecord& page : target_->PageList) {
        SCOPED_TRACE(page.Index);
        EXPECT_EQ(uint32_t(target_->SectorIndexOf(page.Start)), page.Index);
        EXPECT_EQ(uint32_t(target_->FindSectorIndex(page.End)), page.Index);
        uint32_t size = 0;
        // One byte past the start makes the lookup round down to the page instead of matching its
        // first address.
        EXPECT_EQ(target_->GetPageInfo(page.Start + 1, size), page.Start);
        EXPECT_EQ(size, page.Size);
        const auto region = target_->WPRegions.find(int32_t(page.Index));
        ASSERT_NE(region, target_->WPRegions.end());
        EXPECT_EQ(region->second.Start, page.Start);
        EXPECT_EQ(region->second.End, page.End);
    }
    // Sector 12 is selected by code 16 in the field from bit 3, giving 0x80; the plain index would
    // give 0x60.
    EXPECT_EQ(target_->SectorSelectBits(target_->FindSectorIndex(kSecondArea)), 16u << 3);
}

TEST_F(SectorTwoAreaSimTest, ProtectedSecondAreaSectorRefusesErase) {
    // nWP of sector 13 (OBCTL1 bit 17) cleared.
    Start(k3215Mid, R"("sectorOptionWords": ["0x4FFFAAEC", "0x0FFD0000"])");
    EXPECT_EQ(target_->WPPresent, 1);
    for (const auto& [index, region] : target_->WPRegions) {
        EXPECT_EQ(region.Protected, index == 13 ? 1u : 0u) << index;
    }
    EXPECT_EQ(target_->IsRangeWriteProtected(kSecondArea + k16K, 4), 1);
    FillFlash(0x00);
    EXPECT_EQ(target_->ErasePageAt(kSecondArea + k16K), 0);
    EXPECT_TRUE(Holds(kSecondArea + k16K, k16K, 0x00));
    EXPECT_EQ(target_->ErasePageAt(kSecondArea), 1);
}

// The mode is the chip's after the option write's reset: the object follows it at once.
TEST_F(SectorTwoAreaSimTest, WrittenAreaModeIsFollowedAfterTheReset) {
    Start(k3215Mid, kTwoAreaWords);
    target_->OPTBytesImage[9] &= uint8_t(~0x40);
    ASSERT_EQ(target_->WriteOPTBytes(), 1) << messages_.front();
    // One area is 4 x 16 KB, 64 KB and 7 x 128 KB, twelve sectors; the first eight end at 512 KB,
    // so sector 8 starts where sector 12 did.
    EXPECT_EQ(target_->PageList.size(), 12u);
    EXPECT_EQ(target_->PageList[8].Start, kSecondArea);
    EXPECT_EQ(target_->PageList[8].Size, 0x20000u);
    EXPECT_EQ(target_->WPRegions.size(), 12u);
    FillFlash(0x00);
    ASSERT_EQ(target_->ErasePageAt(kSecondArea), 1);
    EXPECT_TRUE(Holds(kSecondArea, 0x20000, 0xFF)) << "one area: sector 8 is 128 KB";
}

}  // namespace
}  // namespace qz::targets::testing
