// The series variations of the classic controller: the 32201's key registers, option bytes on
// bank 1, read-protection word and option word; the 3255's option-area bit and read-protection
// word; and the option-byte size the scenario keys take for each.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/chip/classic/classic_fmc_scenario.h"
#include "sim/chip/classic/series_fmc.h"
#include "tests/sim/classic_fmc_bench.h"

namespace qz::sim {
namespace {

using namespace classicfmc;

constexpr uint32_t kFlashSize = 128 * 1024;

// The bench base supplies the bus, the register helpers and fmc_. There is no default controller
// here, so a test calls Make() before anything else.
class SeriesFmcTest : public ClassicFmcBench {
protected:
    void Make(chipdb::FlashController controller) {
        ClassicFlashLayout layout;
        layout.flashSize = kFlashSize;
        layout.bank1Start = 0x08040000;
        // This must come before the controller is built and mounted, because it fits the layout to
        // the series, including the option-byte size passed to Mount: 24 bytes for the 32201 and
        // 32 for the 3255.
        ChooseSeriesController(controller, layout);
        Mount(MakeClassicFmc(layout, ClassicFmcTiming{1, 2}), kFlashSize, layout.optionBytesSize);
    }
    // The status register is a parameter because the option work of the 32201 is followed in STAT1
    // and that of the 3255 in STAT0. After 100 polls the loop gives up silently, and the checks
    // that follow show whether the work was done.
    void WaitIdle(uint32_t stat) {
        for (int i = 0; i < 100 && (Reg(stat) & kStatBusy); ++i) {
        }
    }
    // Returns a copy, so a test can compare the whole block with one vector; it does not follow
    // later changes.
    std::vector<uint8_t> Options() { return {fmc_->OptionBytes().begin(), fmc_->OptionBytes().end()}; }
};

TEST_F(SeriesFmcTest, Series32201UnlocksThroughItsOwnKeyRegisters) {
    Make(chipdb::FlashController::Classic32201);
    Unlock(kKey0);  // the classic place is no key register here
    EXPECT_NE(Reg(kCtl0) & kCtlLk, 0u);
    Unlock(fmc32201::kObKey);
    EXPECT_EQ(Reg(kCtl1) & kCtlObWen, 0u) << "the option key needs bank 1 unlocked";
    // Each bank has its own key register and lock, so both are opened before the option key is
    // tried again.
    Unlock(fmc32201::kKey0);
    Unlock(fmc32201::kKey1);
    EXPECT_EQ(Reg(kCtl0) & kCtlLk, 0u);
    EXPECT_EQ(Reg(kCtl1) & kCtlLk, 0u);
    // The early attempt did no lasting harm: the same keys work once bank 1 is open, and the
    // enable bit appears in CTL1 and not in CTL0.
    Unlock(fmc32201::kObKey);
    EXPECT_NE(Reg(kCtl1) & kCtlObWen, 0u);
    EXPECT_EQ(Reg(kCtl0) & kCtlObWen, 0u);
}

TEST_F(SeriesFmcTest, Series32201RewritesItsOptionBytesOnBank1InWords) {
    Make(chipdb::FlashController::Classic32201);
    ASSERT_EQ(Options().size(), 24u);
    // The bank keys come before the option key, which is refused while bank 1 is locked.
    Unlock(fmc32201::kKey0);
    Unlock(fmc32201::kKey1);
    Unlock(fmc32201::kObKey);
    SetReg(kCtl0, kCtlObEr | kCtlStart);  // option work belongs to CTL1
    EXPECT_EQ(Options()[0], kSpcUnprotected);
    // The erase mode is set first and started by a second write. CTL is written as a whole, so the
    // write-enable bit is repeated in these writes to keep it set.
    SetReg(kCtl1, kCtlObWen | kCtlObEr);
    SetReg(kCtl1, kCtlObWen | kCtlObEr | kCtlStart);
    WaitIdle(kStat1);
    EXPECT_EQ(Options(), std::vector<uint8_t>(24, 0xFF));
    // Programming follows the erase, with the erase bit dropped and the program bit set in its
    // place.
    SetReg(kCtl1, kCtlObWen | kCtlObPg);
    // Little-endian order puts 0xBB in byte 0 and its complement 0x44 in byte 1, which the checks
    // below read back.
    EXPECT_EQ(bus_.Write(kOptionBytesBase, 4, 0x00FF44BB), BusStatus::Ok);
    WaitIdle(kStat1);
    EXPECT_EQ(bus_.Write(kOptionBytesBase + 8, 2, 0x01FE), BusStatus::Fault) << "words only";
    EXPECT_NE(Reg(kStat1) & kStatPgErr, 0u);
    EXPECT_EQ(Options()[0], 0xBB);
    EXPECT_EQ(Options()[1], 0x44);
    // The refused half-word left its target at the erased value.
    EXPECT_EQ(Options()[8], 0xFF);

    EXPECT_EQ(Reg(fmc32201::kReadProtectStatus), 0u) << "in force from the next reset";
    // Protection is worked out from the option bytes at reset: the status was 0 just before,
    // although the new bytes were already in place.
    fmc_->Reset();
    EXPECT_EQ(Reg(fmc32201::kReadProtectStatus), fmc32201::kReadProtectLow);
    EXPECT_TRUE(fmc_->ReadProtected());
}

TEST_F(SeriesFmcTest, Series32201OptionWordTakesWritesOnlyWithOptionWriteEnable) {
    Make(chipdb::FlashController::Classic32201);
    EXPECT_EQ(Reg(fmc32201::kOptionWord), fmc32201::kFactoryOptionWord);
    // Still locked, so the write is dropped without a trace and the factory value reads back.
    SetReg(fmc32201::kOptionWord, 0x12345678);
    EXPECT_EQ(Reg(fmc32201::kOptionWord), fmc32201::kFactoryOptionWord);
    Unlock(fmc32201::kKey0);
    Unlock(fmc32201::kKey1);
    Unlock(fmc32201::kObKey);
    // With write enable the register takes the write, but without the start bit no programming
    // begins.
    SetReg(fmc32201::kOptionWord, 0x12345678);
    EXPECT_EQ(Reg(kStat1) & kStatBusy, 0u);
    SetReg(fmc32201::kOptionWord, 0x12345678 | fmc32201::kOptionWordStart);
    EXPECT_NE(Reg(kStat1) & kStatBusy, 0u) << "the start bit programs the word";
    // The start bit does not read back as part of the word.
    EXPECT_EQ(Reg(fmc32201::kOptionWord), 0x12345678u);
    // The new word outlives the reset, so it has really been programmed and was not just held in
    // the register.
    fmc_->Reset();
    EXPECT_EQ(Reg(fmc32201::kOptionWord), 0x12345678u);
}

TEST_F(SeriesFmcTest, Series3255EraseNeedsTheOptionAreaBit) {
    Make(chipdb::FlashController::Classic3255);
    ASSERT_EQ(Options().size(), 32u);
    Unlock(kKey0);
    Unlock(kObKey);
    SetReg(kCtl0, kCtlObWen | kCtlObEr);
    SetReg(kCtl0, kCtlObWen | kCtlObEr | kCtlStart);
    WaitIdle(kStat0);
    EXPECT_EQ(Options()[0], kSpcUnprotected) << "OBER alone does nothing";
    // Same two-step erase as before, now with the option-area bit added in both writes; this time
    // all 32 bytes go to 0xFF.
    SetReg(kCtl0, kCtlObWen | kCtlObEr | fmc3255::kCtlOptionArea);
    SetReg(kCtl0, kCtlObWen | kCtlObEr | fmc3255::kCtlOptionArea | kCtlStart);
    WaitIdle(kStat0);
    EXPECT_EQ(Options(), std::vector<uint8_t>(32, 0xFF));
    // The option-area bit stays set after the erase, so software has to clear it itself.
    EXPECT_NE(Reg(kCtl0) & fmc3255::kCtlOptionArea, 0u);
    EXPECT_EQ(Reg(fmc3255::kReadProtectStatus), 0u);
    fmc_->Reset();
    EXPECT_EQ(Reg(fmc3255::kReadProtectStatus), fmc3255::kReadProtectInForce) << "erased: protected";
}

TEST(SeriesFmcScenario, OptionBytesTakeTheSeriesSize) {
    auto keys = [](const char* part, size_t count) {
        // Fills the requested count with 255 and then puts the complementary pair 0xA5, 0x5A in
        // front, so the cases differ just in part name and length.
        nlohmann::json target = {{"part", part}, {"optionBytes", std::vector<int>(count, 255)}};
        target["optionBytes"][0] = 0xA5;
        target["optionBytes"][1] = 0x5A;
        return target;
    };
    // The expected length follows from the part name: 24 for the 32201, 32 for the 3255, 16 for
    // the 3201. The length that suits one series is refused for another.
    EXPECT_NO_THROW(CheckClassicFmcScenario(keys("QZ32201C128", 24)));
    EXPECT_THROW(CheckClassicFmcScenario(keys("QZ32201C128", 16)), std::invalid_argument);
    EXPECT_NO_THROW(CheckClassicFmcScenario(keys("QZ3255R256", 32)));
    EXPECT_THROW(CheckClassicFmcScenario(keys("QZ3255R256", 24)), std::invalid_argument);
    EXPECT_NO_THROW(CheckClassicFmcScenario(keys("QZ3201C064", 16)));
    // A target with neither part nor option bytes is still accepted when it has just fault keys.
    EXPECT_NO_THROW(CheckClassicFmcScenario(
        nlohmann::json::parse(R"({"flashFaults": {"optionProgramFails": true, "endFlagNeverSet": true}})")));
}

}  // namespace
}  // namespace qz::sim
