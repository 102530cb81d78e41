// Option bytes, read and write protection of series 3215 and 3219, driven by the series object
// through the probe library against the simulated sector controller.
#include "sim/chip/sector/sector_fmc_regs.h"
#include "tests/support/sector_sim_harness.h"

namespace qz::targets::testing {
namespace {

// Option bytes travel both ways in these tests: the object reads them from the simulated
// controller into OPTBytesImage, the tests change the image or the chip's words, and the result is
// checked on both sides. Changes made on the chip's side reach the object only through
// ReadOPTBytes. Several tests switch on simulator faults to check that an unreadable or unstored
// option state is reported and nothing is written from it.
constexpr const char* k3215Mid = "QZ3215V1024";
constexpr const char* k3215Large = "QZ3215Z3072";
constexpr const char* k3219 = "QZ3219Z7680";
constexpr uint32_t kFlash = 0x08000000;

class SectorOptionBytesSimTest : public SectorSimTest {};

TEST_F(SectorOptionBytesSimTest, TheImageHoldsBothOptionBlocksAsTheChipShowsThem) {
    Start(k3215Large);
    const std::vector<uint8_t>& image = target_->OPTBytesImage;
    ASSERT_EQ(image.size(), 32u);
    EXPECT_EQ(image[0], 0xEC);
    EXPECT_EQ(image[1], 0xAA);
    EXPECT_EQ(image[8], 0xFF);
    // The low four bits are the protection bits of sectors 8 to 11, all set and so unprotected.
    // The high half is clear, which includes the DRP and two-area bits.
    EXPECT_EQ(image[9], 0x0F);
    EXPECT_EQ(image[24], 0xFF);
    EXPECT_EQ(image[25], 0x0F);
    EXPECT_EQ(target_->ReadProtectRequested, 0);
    EXPECT_EQ(target_->ReadProtectActual, 0);
    EXPECT_EQ(target_->WPPresent, 0);
    EXPECT_EQ(target_->WPRegions.size(), 24u);
}

TEST_F(SectorOptionBytesSimTest, WrittenWriteProtectionReachesTheChipAndIsEnforcedAfterTheReset) {
    struct Case {
        const char* part;
        size_t byte;  // image byte and bit that protect `region`
        int bit;
        int32_t region;
    };
    for (const Case& c : {Case{k3215Large, 8, 2, 2}, Case{k3215Large, 25, 1, 21}, Case{k3219, 9, 3, 11},
                          Case{k3219, 12, 3, 15}, Case{k3219, 24, 5, 25}, Case{k3219, 28, 3, 35}}) {
        SCOPED_TRACE(std::string(c.part) + " region " + std::to_string(c.region));
        Start(c.part);
        // With DRP clear, a cleared bit protects: bit 2 of byte 8 turns 0xFF into 0xFB and
        // protects region 2.
        target_->OPTBytesImage[c.byte] &= uint8_t(~(1u << c.bit));
        EXPECT_EQ(target_->WriteOPTBytes(), 1);
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        // Reading back from the chip makes the checks below depend on what was stored, not on the
        // image edited above.
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        EXPECT_EQ(target_->WPPresent, 1);
        const WPRegion region = target_->WPRegions.at(c.region);
        for (const auto& [index, r] : target_->WPRegions) {
            EXPECT_EQ(r.Protected, index == c.region ? 1u : 0u) << index;
        }
        FillFlash(0x00);
        EXPECT_EQ(target_->ErasePageAt(region.Start), 0) << "the chip refuses the protected sector";
        // The byte after the region belongs to the next sector, which must still erase. The last
        // region of a part cannot be used as a case, because it runs to the end of flash and has
        // no sector after it.
        EXPECT_EQ(target_->ErasePageAt(region.End + 1), 1);
        TearDown();
    }
}

TEST_F(SectorOptionBytesSimTest, ReadProtectionAtEachLevelAndItsRemovalErasingTheFlash) {
    struct Case {
        int32_t level;
        uint8_t spc;
        int32_t actual;
    };
    for (const char* part : {k3215Mid, k3219}) {
        SCOPED_TRACE(part);
        Start(part);
        FillFlash(0x5C);
        // The order matters. Levels 1 and 3 both end as 0xBB with an actual level of 1, and level
        // 0 then lifts a protection that is really in place, which is what erases the flash filled
        // above.
        for (const Case c : {Case{1, 0xBB, 1}, Case{3, 0xBB, 1}, Case{0, 0xAA, 0}}) {
            SCOPED_TRACE(c.level);
            EXPECT_EQ(target_->ConfigReadProtect(c.level), 1);
            EXPECT_TRUE(messages_.empty()) << messages_.front();
            EXPECT_EQ(uint8_t(Fmc().OptionWord0() >> 8), c.spc);
            EXPECT_EQ(target_->ReadProtectActual, c.actual);
            std::vector<uint8_t> word(4);
            // Reads of flash are expected to fail while the protection is active and to work again
            // once it is lifted.
            EXPECT_EQ(target_->ReadRange(kFlash, 4, word.data()), c.actual ? 0 : 1)
                << "debugger reads of flash";
        }
        EXPECT_EQ(FlashAt(kFlash, 4), std::vector<uint8_t>(4, 0xFF))
            << "lifting the protection erased the flash";
        EXPECT_EQ(Fmc().OptionWord0(), qz::sim::sectorfmc::kFactoryObCtl0)
            << "the other option bits are kept";
        TearDown();
    }
}

// An option state that cannot be read is no state to act on: the read fails, and a protection
// change writes nothing.
TEST_F(SectorOptionBytesSimTest, UnreadableOptionStateFailsTheReadAndWritesNothing) {
    Start(k3215Mid);
    // Switched on after Start, whose own option read has to succeed.
    Fmc().Faults().optionBlocksUnreadable = true;
    EXPECT_EQ(target_->ReadOPTBytes(), 0);
    EXPECT_FALSE(target_->OPTBytesImageValid);
    // The failed read marked the image as not valid, so writing it back is refused.
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    Fmc().Faults().optionBlocksUnreadable = false;
    Fmc().Faults().obctl0Unreadable = true;
    // Drops the messages of the first fault, so the next check sees those of the second alone.
    messages_.clear();
    EXPECT_EQ(target_->ReadOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to read the value of SPC field."});
    EXPECT_EQ(target_->ConfigReadProtect(1), 0);
    Fmc().Faults().obctl0Unreadable = false;
    // Read straight from the simulator, this shows that none of the refused calls above changed
    // the word.
    EXPECT_EQ(Fmc().OptionWord0(), qz::sim::sectorfmc::kFactoryObCtl0);
    // Once the faults are gone, the same object must recover without a new connection.
    EXPECT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->ReadProtectActual, 0);
}

TEST_F(SectorOptionBytesSimTest, AnOptionWriteTheChipDidNotStoreIsReportedAsFailed) {
    Start(k3219, R"("sectorFlashFaults": {"optionStartIgnored": true})");
    // 0xFE clears the bit of region 0, so the image now differs from what the chip keeps.
    target_->OPTBytesImage[8] = 0xFE;
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
    messages_.clear();
    EXPECT_EQ(target_->ConfigReadProtect(1), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
}

TEST_F(SectorOptionBytesSimTest, AnImageThatWasNeverReadIsNotWritten) {
    Start(k3215Mid);
    // It uses the probe connection that Start opened, and its message still lands in messages_
    // because the sink is not tied to target_.
    QZ32MCU_3215 fresh;  // an object whose image was never read from the chip
    EXPECT_EQ(fresh.WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(Fmc().OptionWord0(), qz::sim::sectorfmc::kFactoryObCtl0);
}

TEST_F(SectorOptionBytesSimTest, SetDrpBitsMarkTheProtectedSectorsAndTwoAreaModeChangesNothing) {
    Start(k3215Mid);
    // DRP set with only sector 3's bit set; two-area mode (bit 30) set as well.
    Fmc().SetOptionWords(0xC008AAEC, 0x00000000);
    // The upper half 0xC008 has bits 31, 30 and 19 set. With DRP set the meaning of the bits is
    // reversed: the set bit 19 protects sector 3, and the cleared bits leave the others open.
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->WPPresent, 1);
    for (const auto& [index, region] : target_->WPRegions) {
        EXPECT_EQ(region.Protected, index == 3 ? 1u : 0u) << index;
    }
}

TEST_F(SectorOptionBytesSimTest, TwoAreaModeShowsTwoAreasOfEightSectors) {
    // 0x4FFF sets bit 30 and keeps the protection bits set. As part of the scenario it is there
    // before the part is recognised, so PageCount and PageList already follow it after Start.
    Start(k3215Mid, R"("sectorOptionWords": ["0x4FFFAAEC", "0x0FFF0000"])");
    EXPECT_EQ(target_->PageCount, 16u);
    ASSERT_EQ(target_->PageList.size(), 16u);
    EXPECT_EQ(target_->PageList[7].Index, 7u);
    // The second area is numbered from 12, so sectors 8 to 11 do not appear in the list.
    EXPECT_EQ(target_->PageList[8].Index, 12u);
    EXPECT_EQ(target_->PageList[8].Start, 0x08080000u);
    EXPECT_EQ(target_->PageList[15].Index, 19u);
    EXPECT_EQ(target_->PageList[15].End, 0x080FFFFFu);
    EXPECT_EQ(target_->WPPresent, 0);
}

}  // namespace
}  // namespace qz::targets::testing
