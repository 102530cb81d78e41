// Option bytes and read protection of the classic controller, driven by the target object
// through the probe library against the simulated chip.
#include "sim/chip/classic/classic_fmc_regs.h"
#include "tests/support/classic_sim_harness.h"

namespace qz::targets::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;
constexpr const char* kSmall = "QZ3201C064";

// Each value is followed by its complement. 0xA5 in the first pair means no read protection, and
// 0xFF in the others leaves every region writable.
const std::vector<uint8_t> kFactory = {0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                       0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};

// The bytes come straight from the simulated controller and not through the probe, so the target's
// own reads are checked independently. The result is a copy and keeps its contents when the chip
// changes later.
std::vector<uint8_t> ChipOptions(qz::sim::ClassicFmc& fmc) {
    return std::vector<uint8_t>(fmc.OptionBytes().begin(), fmc.OptionBytes().end());
}

class ClassicOptionBytesSimTest : public ClassicSimTest {};

TEST_F(ClassicOptionBytesSimTest, ReadGivesTheImageTheProtectionStateAndWriteProtection) {
    // 187, 68 is 0xBB, 0x44 and switches read protection on. 253 at index 8 is 0xFD with bit 1
    // clear, which write-protects region 1, offsets 0x1000 to 0x1FFF.
    Start(kSmall, R"("optionBytes": [187, 68, 255, 0, 255, 0, 255, 0, 253, 2, 255, 0, 255, 0, 255, 0])");
    EXPECT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->OPTBytesImage, (std::vector<uint8_t>{0xBB, 0x44, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFD, 0x02,
                                                            0xFF, 0, 0xFF, 0, 0xFF, 0}));
    EXPECT_TRUE(target_->OPTBytesImageValid);
    EXPECT_EQ(target_->ReadProtectRequested, 1);
    // The requested and the actual state agree because the chip started with these bytes. They can
    // differ once the bytes are rewritten, until a reset loads them.
    EXPECT_EQ(target_->ReadProtectActual, 1);
    EXPECT_EQ(target_->CheckReadProtectWork(), 1);
    EXPECT_EQ(target_->WPPresent, 1);
    EXPECT_EQ(target_->IsRangeWriteProtected(kFlash + 0x1000, 0x1000), 1);
    EXPECT_EQ(target_->IsRangeWriteProtected(kFlash, 0x1000), 0);
    // Region 2 begins right after the protected one, so this catches a region index that is one
    // too high.
    EXPECT_EQ(target_->IsRangeWriteProtected(kFlash + 0x2000, 0x100), 0);
}

TEST_F(ClassicOptionBytesSimTest, WrittenWriteProtectionIsEnforcedAfterTheReset) {
    Start(kSmall);
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    // 0xFB has only bit 2 clear, so the protected region covers offsets 0x2000 to 0x2FFF, and 0x04
    // is its complement.
    target_->OPTBytesImage[8] = 0xFB;  // region 2
    target_->OPTBytesImage[9] = 0x04;
    EXPECT_EQ(target_->WriteOPTBytes(), 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ChipOptions(Fmc())[8], 0xFB);
    // The controller is locked again and option writes are disabled.
    uint32_t ctl = 0;
    // This is the control register of bank 0. Masking with both bits and expecting only the lock
    // bit checks in one step that the lock is set and the write enable is clear.
    QZDAP_ReadD32(0x40022010, &ctl);
    EXPECT_EQ(ctl & (qz::sim::classicfmc::kCtlLk | qz::sim::classicfmc::kCtlObWen),
              qz::sim::classicfmc::kCtlLk);
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->WPPresent, 1);
    EXPECT_EQ(target_->IsRangeWriteProtected(kFlash + 0x2000, 4), 1);
    const std::vector<uint8_t> data(0x100, 0x12);
    // Here the controller itself must refuse the write. Programming region 3 next, with the same
    // data, shows that only region 2 is closed.
    EXPECT_EQ(target_->ProgramDirect(data.data(), 0x100, kFlash + 0x2000), 0);
    EXPECT_EQ(target_->ProgramDirect(data.data(), 0x100, kFlash + 0x3000), 1);
}

TEST_F(ClassicOptionBytesSimTest, AnImageThatWasNeverReadIsNotWritten) {
    Start(kSmall);
    // Without an earlier ReadOPTBytes there is no valid image, and the write must give up before
    // its erase, which would already destroy the chip's bytes.
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(ChipOptions(Fmc()), kFactory);
}

TEST_F(ClassicOptionBytesSimTest, ReadProtectionAtEachLevelAndItsRemovalErasingTheFlash) {
    struct Case {
        int32_t level;
        uint8_t value;
        int32_t actual;
    };
    Start(kSmall);
    // A value other than 0xFF is needed, or the erase that comes with removing the protection
    // could not be seen.
    std::fill(Fmc().FlashBytes().begin(), Fmc().FlashBytes().end(), 0x5C);
    // The order matters, as each level starts from the state the previous one left. Level 0
    // follows level 2 and so really removes a protection. Level 7 is no known level and ends with
    // the same 0xA5 as level 0. Levels 1 and 2 both give an actual state of 1, which tells only
    // whether protection is on.
    for (const Case c : {Case{1, 0xBB, 1}, Case{2, 0xCC, 1}, Case{0, 0xA5, 0}, Case{7, 0xA5, 0}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(target_->ConfigReadProtect(c.level), 1);
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        EXPECT_EQ(ChipOptions(Fmc())[0], c.value);
        EXPECT_EQ(target_->ReadProtectActual, c.actual);
        std::vector<uint8_t> word(4);
        EXPECT_EQ(target_->ReadRange(kFlash, 4, word.data()), c.actual ? 0 : 1) << "debugger reads of flash";
        uint32_t options = 0;
        EXPECT_EQ(QZDAP_ReadD32(0x1FFFF800, &options), 0u) << "option bytes stay readable";
        if (c.level == 0) {
            EXPECT_EQ(word, std::vector<uint8_t>(4, 0xFF)) << "removing protection erased the flash";
        }
    }
    // The last two rounds wrote the unprotected value, so the whole set must be back at its
    // starting contents.
    EXPECT_EQ(ChipOptions(Fmc()), kFactory);
}

TEST_F(ClassicOptionBytesSimTest, OtherOptionBytesSurviveARewriteOfTheProtection) {
    Start(kSmall, R"("optionBytes": [165, 90, 7, 248, 18, 237, 52, 203, 255, 0, 255, 0, 255, 0, 127, 128])");
    // If the zeroed image were used, the pairs 7, 18, 52 and 127 would be lost. Only the first
    // pair may change, from 165, 90 to 0xBB, 0x44.
    target_->OPTBytesImage.assign(16, 0);  // stale image: the chip's own bytes are read first
    EXPECT_EQ(target_->ConfigReadProtect(1), 1);
    EXPECT_EQ(ChipOptions(Fmc()),
              (std::vector<uint8_t>{0xBB, 0x44, 7, 248, 18, 237, 52, 203, 255, 0, 255, 0, 255, 0, 127, 128}));
}

TEST_F(ClassicOptionBytesSimTest, OptionWriteEnableNeverSetGivesUnlockFailure) {
    Start(kSmall, R"("flashFaults": {"optionWriteEnableNeverSet": true})");
    EXPECT_EQ(target_->ConfigReadProtect(1), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to unlock option bytes!"});
    // The failure comes before the erase, so the old bytes are all still there.
    EXPECT_EQ(ChipOptions(Fmc()), kFactory);
}

// Programming that stores nothing is noticed by reading the value bytes back before any reset
// would load erased option bytes; the previous bytes are written back once (here the controller
// ignores that too, so the option bytes stay erased and no reset follows).
TEST_F(ClassicOptionBytesSimTest, IgnoredOptionProgrammingIsNoticedBeforeAReset) {
    for (const bool viaLevel : {true, false}) {
        SCOPED_TRACE(viaLevel);
        Start(kSmall, R"("flashFaults": {"optionProgramIgnored": true})");
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        target_->OPTBytesImage[4] = 0x12;
        // Both ways of writing option bytes, by protection level and by image, must notice the
        // ignored programming and report it with the same text.
        EXPECT_EQ(viaLevel ? target_->ConfigReadProtect(0) : target_->WriteOPTBytes(), 0);
        EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
        EXPECT_EQ(ChipOptions(Fmc()), std::vector<uint8_t>(16, 0xFF));
        // The 1 returned here means the read succeeded; the state itself is in ReadProtectActual.
        EXPECT_EQ(target_->ReadActualReadProtect(), 1);
        EXPECT_EQ(target_->ReadProtectActual, 0) << "not reset: the protection in force is unchanged";
        TearDown();
        // The messages are compared as a whole list, so those of the first round must not remain
        // for the second.
        messages_.clear();
    }
}

TEST_F(ClassicOptionBytesSimTest, ComplementsAreTheControllersOwnAndTheImageFollowsTheChip) {
    Start(kSmall);
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    // Value and complement are both 0x00 in the image. The chip must end up with 0x00, 0xFF, and
    // the image must be read back after the write to show the same.
    target_->OPTBytesImage[6] = 0x00;
    target_->OPTBytesImage[7] = 0x00;  // not the complement: the controller writes its own
    EXPECT_EQ(target_->WriteOPTBytes(), 1);
    EXPECT_EQ(ChipOptions(Fmc())[7], 0xFF) << "the controller made the complement";
    EXPECT_EQ(target_->OPTBytesImage[7], 0xFF) << "the image follows the chip";
}

TEST_F(ClassicOptionBytesSimTest, BusyStuckDuringTheOptionEraseRestoresTheImage) {
    // The pair 18, 237 differs from the factory contents, so restoring defaults instead of the
    // previous bytes would fail the comparison.
    Start(kSmall, R"("optionBytes": [165, 90, 255, 0, 18, 237, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0])");
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    const std::vector<uint8_t> before = ChipOptions(Fmc());
    // The fault is set only after the image and the reference copy have been taken, so it affects
    // the write and not the preparation.
    Fmc().Faults().stuckBusy = true;
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(ChipOptions(Fmc()), before) << "never left erased";
    messages_.clear();
    // The second entry point needs the same restore. The fault is still active, and the chip must
    // again hold the bytes it had before the first attempt.
    EXPECT_EQ(target_->ConfigReadProtect(2), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(ChipOptions(Fmc()), before);
}

TEST_F(ClassicOptionBytesSimTest, FailedReadWithdrawsTheImage) {
    Start(kSmall);
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    target_->OPTBytesBase = 0x60000000;  // nothing answers there
    EXPECT_EQ(target_->ReadOPTBytes(), 0);
    EXPECT_FALSE(target_->OPTBytesImageValid);
    // The right address is put back, so the withdrawn image is the only thing left that can stop
    // the write.
    target_->OPTBytesBase = 0x1FFFF800;
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_EQ(ChipOptions(Fmc()), kFactory);
}

}  // namespace
}  // namespace qz::targets::testing
