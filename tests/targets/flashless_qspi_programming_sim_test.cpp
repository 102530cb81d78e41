// The flashless series-32101 part programmed whole: a 64 KB image directly and by the routine,
// verified by checksum, blank check and read through the window, with TrustZone off and through
// the secure aliases with TrustZone on.
#include "tests/support/flashless_sim_harness.h"

namespace qz::targets::testing {
namespace {

TEST_F(FlashlessQspiSimTest, A64KImageProgramsDirectlyAndByTheRoutineAndVerifies) {
    StartFlashless();
    uint32_t blank = 1;
    EXPECT_EQ(target_->BlankCheck(0x08000000, 0x20000, blank), 1);
    EXPECT_EQ(blank, 0u);
    const std::vector<uint8_t> image = Pattern(64 * 1024, 3);
    ProgramAndVerify(0x08010000, image, false);
    ProgramAndVerify(0x08040000, image, true);
    const std::vector<uint8_t> odd = Pattern(1001, 9);  // unaligned start and length
    ProgramAndVerify(0x08060081, odd, true);
    EXPECT_EQ(NorAt(0x60080, 1)[0], 0xFF);
    EXPECT_EQ(NorAt(0x60081 + 1001, 1)[0], 0xFF);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(FlashlessQspiSimTest, TrustZoneOnRunsEverythingThroughTheSecureAliases) {
    StartFlashless(kTrustZoneFuse);
    EXPECT_EQ(Flashless().SecureMode, 1);
    EXPECT_EQ(target_->FlashBase, 0x0C000000u);
    EXPECT_EQ(target_->FlashEnd, 0x0C7FFFFFu);
    EXPECT_EQ(Flashless().ActiveQSPIBase, 0x50025800u);
    uint32_t blank = 1;
    EXPECT_EQ(target_->BlankCheck(0x0C000000, 0x10000, blank), 1);
    EXPECT_EQ(Word(kSecurityWord), 0u);  // cleared before the secure check
    ProgramAndVerify(0x0C001000, Pattern(4096 + 300, 4), false);
    ProgramAndVerify(0x0C040000, Pattern(64 * 1024, 6), true);
    EXPECT_EQ(Word(kSecurityWord), 0u);
    EXPECT_EQ(target_->ErasePageAt(0x0C001000), 1);
    EXPECT_TRUE(AllAre(NorAt(0x1000, 0x1000), 0xFF));
    EXPECT_EQ(target_->EraseRange(0x0C040000, 0x10000), 1);
    EXPECT_TRUE(AllAre(NorAt(0x40000, 0x10000), 0xFF));
    EXPECT_EQ(target_->ErasePageAt(0x08000000), 0);  // the non-secure alias is not this mode's
    EXPECT_EQ(target_->EraseChip(), 1);
    EXPECT_TRUE(AllAre(Nor().Bytes(), 0xFF));
    EXPECT_TRUE(messages_.empty());
}

}  // namespace
}  // namespace qz::targets::testing
