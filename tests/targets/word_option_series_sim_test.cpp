// Read protection of the series that write their option image as words (3231, 3231S, 3235,
// 3237, 3239), the 3235 family's option-byte unlock, the 3231 core-only reset halt and the 3237
// OTP block, each driven through its series object against the simulated part.
#include "sim/chip/classic/classic_fmc_regs.h"
#include "targets/classic/classic_series.h"
#include "tests/support/series_sim_harness.h"

namespace qz::targets::testing {
namespace {

namespace fmc = qz::sim::classicfmc;

// Read straight from the simulated part, so the lock and enable bits the tests check do not depend
// on what the series object reports.
constexpr uint32_t kCtl0 = 0x40022010;
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kOtp = 0x1FFF7000;
// User byte 0x07, data bytes 0x12 and 0x34, region 0 write-protected: all must survive.
constexpr const char* kOwnOptions =
    R"("optionBytes": [165, 90, 7, 248, 18, 237, 52, 203, 254, 1, 255, 0, 255, 0, 255, 0])";

struct SeriesRow {
    const char* part;
    const char* className;
    // True where ConfigReadProtect puts the user byte back to 0xFF; false where the chip's own
    // value, 0x07 in kOwnOptions, must survive.
    bool userByteToFactory;
};
// Later tests pick rows by position (0, 2, 3 and 5), so a row inserted in the middle changes which
// series they cover.
constexpr SeriesRow kWordSeries[] = {
    {"QZ3231C128", "QZ32MCU_3231", true},   {"QZ3231SC128", "QZ32MCU_3231S", true},
    {"QZ3235C064", "QZ32MCU_3235", false},  {"QZ3237C128", "QZ32MCU_3237", false},
    {"QZ3237R256E", "QZ32MCU_3237", false}, {"QZ3239R512", "QZ32MCU_3239", false},
};

class WordOptionSeriesSimTest : public SeriesByNameSimTest {};

TEST_F(WordOptionSeriesSimTest, ReadProtectionAtEachLevelKeepsTheOtherOptionBytes) {
    struct Level {
        int32_t level;
        uint8_t value;
        // The level reported afterwards, which can differ from the one asked for: level 2 writes
        // 0xCC but is reported as 1.
        int32_t actual;
    };
    for (const SeriesRow& row : kWordSeries) {
        SCOPED_TRACE(row.part);
        StartSeries(row.part, row.className, kOwnOptions);
        // Anything but 0xFF will do here, so that the erase checked after the loop is visible.
        FillFlash(0x5C);
        // The levels run in sequence on one chip, each starting from the option bytes the last one
        // left. Level 0 therefore comes after protection has been set and really removes it. Level
        // 5 is out of range and must act like level 0.
        for (const Level l : {Level{1, 0xBB, 1}, Level{2, 0xCC, 1}, Level{0, 0xA5, 0}, Level{5, 0xA5, 0}}) {
            SCOPED_TRACE(l.level);
            EXPECT_EQ(target_->ConfigReadProtect(l.level), 1);
            // The message is streamed only when the check fails, so front() is never called on an
            // empty list.
            EXPECT_TRUE(messages_.empty()) << messages_.front();
            const uint8_t user = row.userByteToFactory ? 0xFF : 0x07;
            // Each option byte is followed by its complement. For level 1 on a 3235 the image
            // starts BB 44 07 F8; on a 3231 it starts BB 44 FF 00.
            EXPECT_EQ(ChipOptions(),
                      (std::vector<uint8_t>{l.value, uint8_t(~l.value), user, uint8_t(~user), 0x12, 0xED,
                                            0x34, 0xCB, 0xFE, 0x01, 0xFF, 0, 0xFF, 0, 0xFF, 0}));
            EXPECT_EQ(target_->ReadProtectActual, l.actual);
            EXPECT_EQ(target_->ReadProtectRequested, l.actual);
            EXPECT_EQ(Word(kCtl0) & (fmc::kCtlLk | fmc::kCtlObWen | fmc::kCtlObPg | fmc::kCtlObEr),
                      fmc::kCtlLk)
                << "locked again, option writes off";
        }
        EXPECT_EQ(FlashAt(kFlash, 4), std::vector<uint8_t>(4, 0xFF))
            << "removing protection erased the flash";
        // Called by hand so that each row gets a fresh part. The framework calls it once more
        // after the test body, so it must bear a second run.
        TearDown();
    }
}

TEST_F(WordOptionSeriesSimTest, FamilyUnlockOpensTheOptionBytesFromALockedOrUnlockedController) {
    for (const bool flashFirst : {false, true}) {
        SCOPED_TRACE(flashFirst);
        StartSeries("QZ3235C064", "QZ32MCU_3235");
        if (flashFirst) {
            ASSERT_EQ(target_->UnlockFlash(), 1);
        }
        // Confirms the starting state before the unlock under test: still locked on the first
        // pass, already opened by UnlockFlash on the second.
        ASSERT_NE(Word(kCtl0) & fmc::kCtlLk, flashFirst ? fmc::kCtlLk : 0u);
        EXPECT_EQ(target_->UnlockOPTBytes(), 1);
        EXPECT_EQ(Word(kCtl0) & (fmc::kCtlLk | fmc::kCtlObWen), fmc::kCtlObWen);
        TearDown();
    }
}

TEST_F(WordOptionSeriesSimTest, OptionWriteEnableThatNeverSetsFailsWithoutTouchingTheOptionBytes) {
    // One row each of the 3231, 3235 and 3239.
    for (const SeriesRow& row : {kWordSeries[0], kWordSeries[2], kWordSeries[5]}) {
        SCOPED_TRACE(row.part);
        StartSeries(row.part, row.className, R"("flashFaults": {"optionWriteEnableNeverSet": true})");
        const std::vector<uint8_t> before = ChipOptions();
        EXPECT_EQ(target_->ConfigReadProtect(1), 0);
        EXPECT_EQ(ChipOptions(), before);
        EXPECT_EQ(Fmc().ReadProtected(), false);
        TearDown();
    }
}

// An option erase that never ends must not leave the option bytes erased: erased option bytes
// would read-protect the chip at its next reset.
TEST_F(WordOptionSeriesSimTest, OptionEraseThatNeverEndsPutsTheImageBack) {
    // One row each of the 3231, 3237 and 3239.
    for (const SeriesRow& row : {kWordSeries[0], kWordSeries[3], kWordSeries[5]}) {
        SCOPED_TRACE(row.part);
        StartSeries(row.part, row.className, kOwnOptions);
        const std::vector<uint8_t> before = ChipOptions();
        // Set only after the start-up and the snapshot, so that neither runs with the fault
        // active.
        Fmc().Faults().stuckBusy = true;
        EXPECT_EQ(target_->ConfigReadProtect(1), 0);
        EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
        EXPECT_EQ(ChipOptions(), before);
        TearDown();
        // The check above compares the whole list, so this row's message must not carry over to
        // the next.
        messages_.clear();
    }
}

TEST_F(WordOptionSeriesSimTest, IgnoredOptionProgrammingIsNoticedAfterTheReset) {
    StartSeries("QZ3237C128", "QZ32MCU_3237", R"("flashFaults": {"optionProgramIgnored": true})");
    EXPECT_EQ(target_->ConfigReadProtect(0), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
}

TEST_F(WordOptionSeriesSimTest, CoreOnlyResetHaltKeepsThePeripheralsWhereTheSystemResetClearsThem) {
    constexpr uint32_t kApb2Enable = 0x40021018;
    StartSeries("QZ3231C128", "QZ32MCU_3231");
    // A marker value in a peripheral register: it survives a core-only reset and is cleared by a
    // system reset. The core-only reset has to be tried first, because the system reset wipes the
    // marker.
    ASSERT_EQ(QZDAP_WriteD32(kApb2Enable, 0x4), 0u);
    // The core must be running beforehand, or the halt checks below would pass without the reset
    // having halted anything.
    ASSERT_EQ(target_->RunCPU(), 1);
    EXPECT_EQ(As<QZ32MCU_3231>().ResetCoreAndHalt(), 1);
    EXPECT_EQ(target_->IsHaltCPU(), 1);
    EXPECT_TRUE(Chip().Core().Halted());
    EXPECT_EQ(Word(kApb2Enable), 0x4u);
    EXPECT_EQ(target_->ResetAndHaltCPU(), 1);
    EXPECT_EQ(Word(kApb2Enable), 0u);
    EXPECT_TRUE(messages_.empty());
}

class Otp3237SimTest : public SeriesByNameSimTest {
protected:
    // Copies the simulator's own OTP storage, so the checks do not rely on ReadOneTPBytes.
    std::vector<uint8_t> Otp() {
        return std::vector<uint8_t>(Fmc().OtpBytes().begin(), Fmc().OtpBytes().end());
    }
};

TEST_F(Otp3237SimTest, BufferIsWrittenWholeAndTheBankLockedOutOfProgramMode) {
    StartSeries("QZ3237C128", "QZ32MCU_3237");
    ASSERT_EQ(target_->OneTPSize, 1024);
    std::vector<uint8_t> data(1024, 0xFF);
    // Bytes 0 to 23 become 0x10 to 0x27; the rest stay 0xFF, the blank value.
    for (size_t i = 0; i < 24; ++i) {
        data[i] = uint8_t(0x10 + i);
    }
    target_->OneTPBuffer = data;
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    EXPECT_EQ(Otp(), data);
    EXPECT_EQ(Word(kCtl0) & fmc::kCtlPg, 0u);
    std::vector<uint8_t> readBack(1024);
    EXPECT_EQ(target_->ReadOneTPBytes(readBack.data()), 1);
    EXPECT_EQ(readBack, data);
    // The same bytes again change nothing and succeed.
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
}

TEST_F(Otp3237SimTest, ProgrammedBitThatWouldTurnBackToOneIsAFailure) {
    StartSeries("QZ3237C128", "QZ32MCU_3237");
    target_->OneTPBuffer.assign(1024, 0xFF);
    target_->OneTPBuffer[8] = 0x0F;
    ASSERT_EQ(target_->WriteOneTPBytes(), 1);
    // Going from 0x0F to 0xF0 needs bits 4 to 7 to turn from 0 to 1, which programming cannot do.
    // The byte must stay 0x0F; had the write gone ahead by clearing bits, it would read 0x00.
    target_->OneTPBuffer[8] = 0xF0;
    EXPECT_EQ(target_->WriteOneTPBytes(), 0);
    EXPECT_EQ(Otp()[8], 0x0F);
    EXPECT_EQ(Word(kCtl0) & fmc::kCtlPg, 0u) << "program mode ends on the failure too";
}

TEST_F(Otp3237SimTest, UnlockFlashOpensBankZeroWhetherLockedOrNot) {
    StartSeries("QZ3237C128", "QZ32MCU_3237");
    ASSERT_EQ(Word(kCtl0) & fmc::kCtlLk, fmc::kCtlLk);
    EXPECT_EQ(target_->UnlockFlash(), 1);
    // The second call meets an open bank and must still report success.
    EXPECT_EQ(target_->UnlockFlash(), 1);
    EXPECT_EQ(Word(kCtl0) & fmc::kCtlLk, 0u);
    const std::vector<uint8_t> data(8, 0x42);
    // A real write shows that the bank is open, beyond what the lock bit says.
    EXPECT_EQ(target_->ProgramDirect(data.data(), 8, kFlash + 0x400), 1);
    EXPECT_EQ(FlashAt(kFlash + 0x400, 8), data);
}

}  // namespace
}  // namespace qz::targets::testing
