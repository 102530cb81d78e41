// Series 3239 against its simulated part (512 KB, the second bank from 0x08040000): the bank
// registers follow the swap bit, erase and direct programming on both halves, option bytes
// written as words, and the OTP block through bank 1.
#include "sim/chip/classic/classic_fmc_regs.h"
#include "targets/classic/classic_series.h"
#include "tests/support/series_sim_harness.h"

namespace qz::targets::testing {
namespace {

namespace fmc = qz::sim::classicfmc;

constexpr const char* kPart = "QZ3239R512";
constexpr const char* kClass = "QZ32MCU_3239";
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kHalf = 0x08040000;
constexpr uint32_t kPage = 1024;
// Value and complement bytes alternate. The two images differ in the second pair alone: 255
// against 127 (0x7F, complement 128), so the swap bit is bit 7 of option byte 2, and a set bit is
// the blank state.
constexpr const char* kSwapSet =
    R"("optionBytes": [165, 90, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0])";
constexpr const char* kSwapClear =
    R"("optionBytes": [165, 90, 127, 128, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0])";

class Series3239SimTest : public SeriesByNameSimTest {
protected:
    // The zero fill lets the tests tell an erased page (0xFF) from an untouched one. Tests that
    // program the flash call StartSeries instead or refill with 0xFF, because programming cannot
    // turn zeros back into ones.
    void StartWithSwap(bool swapSet) {
        StartSeries(kPart, kClass, swapSet ? kSwapSet : kSwapClear);
        FillFlash(0x00);
    }
    QZ32MCU_3239& Target() { return As<QZ32MCU_3239>(); }
    bool Erased(uint32_t address, uint32_t length) {
        return FlashAt(address, length) == std::vector<uint8_t>(length, 0xFF);
    }
    bool Untouched(uint32_t address, uint32_t length) {
        return FlashAt(address, length) == std::vector<uint8_t>(length, 0x00);
    }
};

TEST_F(Series3239SimTest, OptionReadPlacesTheSecondBankAtHalfTheFlashAndReadsTheSwapBit) {
    for (const bool swapSet : {true, false}) {
        SCOPED_TRACE(swapSet);
        StartWithSwap(swapSet);
        EXPECT_EQ(target_->Bank1Start, kHalf);
        EXPECT_EQ(Target().BankSwapBitSet(), swapSet);
        // With the swap bit clear, bank 1's registers serve the lower half; with it set, they
        // serve the upper half. Checking kHalf - 1 and kHalf pins the change-over to the exact
        // byte.
        EXPECT_EQ(Target().Bank1RegistersServe(kFlash), !swapSet);
        EXPECT_EQ(Target().Bank1RegistersServe(kHalf - 1), !swapSet);
        EXPECT_EQ(Target().Bank1RegistersServe(kHalf), swapSet);
        EXPECT_EQ(target_->ProgramUnitBits, 64);
        // The next pass needs a fresh chip, so the fixture is torn down by hand. GoogleTest calls
        // TearDown again after the body, which means it must tolerate a second call in a row.
        TearDown();
    }
}

// A blank flash-size word, or one whose half lies beyond the recognised flash, places no bank.
TEST_F(Series3239SimTest, FlashSizeWordThatPlacesNoBankFailsTheOptionRead) {
    // Taken as KB, 2048 would put the second bank 1 MB up, at 0x08100000, while this part's flash
    // ends at 0x0807FFFF.
    for (const char* word : {"0", "65535", "2048"}) {
        SCOPED_TRACE(word);
        // The final false is used here and in the never-read test below, the two places where the
        // first option read is made, or left out, by the test itself.
        StartSeries(kPart, kClass, std::string(R"("flashSizeWord": )") + word, false);
        const uint32_t before = target_->Bank1Start;
        EXPECT_EQ(target_->ReadOPTBytes(), 0);
        EXPECT_EQ(messages_, std::vector<std::string>{"Get flash size failed."});
        EXPECT_EQ(target_->Bank1Start, before);
        TearDown();
    }
}

TEST_F(Series3239SimTest, PageEraseGoesThroughTheRegistersThatServeTheAddress) {
    for (const bool swapSet : {true, false}) {
        for (const uint32_t page : {kFlash + 3 * kPage, kHalf, kHalf + 5 * kPage}) {
            SCOPED_TRACE(::testing::Message() << swapSet << " " << std::hex << page);
            StartWithSwap(swapSet);
            // The address lies 17 bytes into the page, so the erase has to round down to the page
            // start. For kHalf the lower neighbour checked below belongs to the other bank.
            EXPECT_EQ(target_->ErasePageAt(page + 17), 1);
            EXPECT_TRUE(Erased(page, kPage));
            EXPECT_TRUE(Untouched(page - kPage, kPage));
            EXPECT_TRUE(Untouched(page + kPage, kPage));
            EXPECT_TRUE(messages_.empty());
            TearDown();
        }
    }
}

TEST_F(Series3239SimTest, RangeEraseAcrossTheBanksErasesEveryPageItTouchesAndNoMore) {
    for (const bool swapSet : {true, false}) {
        SCOPED_TRACE(swapSet);
        StartWithSwap(swapSet);
        // The range runs from 0x0803F864 to 0x08040463. Its length is three pages, but it touches
        // four, two on each side of the bank boundary, and these four must be erased whole.
        const uint32_t start = kHalf - 2 * kPage + 100;  // from the middle of a page
        EXPECT_EQ(target_->EraseRange(start, 3 * kPage), 1);
        EXPECT_TRUE(Erased(kHalf - 2 * kPage, 4 * kPage));
        EXPECT_TRUE(Untouched(kHalf - 3 * kPage, kPage));
        EXPECT_TRUE(Untouched(kHalf + 2 * kPage, kPage));
        EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
        TearDown();
    }
}

TEST_F(Series3239SimTest, PageThatStaysProgrammedFailsTheEraseInsteadOfPassing) {
    StartSeries(kPart, kClass, kSwapClear, true);
    FillFlash(0x00);
    // The page keeps its zeros although an erase was ordered, so success has to be judged from the
    // page contents or it would be reported wrongly.
    Fmc().Faults().pageWillNotErase = kHalf + kPage;
    EXPECT_EQ(target_->ErasePageAt(kHalf + kPage), 0);
    // The faulty page is the second of the four, so the range has to fail in its middle. The erase
    // after it shows that the failure does not stick to the next page.
    EXPECT_EQ(target_->EraseRange(kHalf, 4 * kPage), 0);
    EXPECT_EQ(target_->ErasePageAt(kHalf + 2 * kPage), 1);
}

TEST_F(Series3239SimTest, ChipEraseClearsBothHalvesWhicheverWayTheSwapBitPoints) {
    for (const bool swapSet : {true, false}) {
        SCOPED_TRACE(swapSet);
        StartWithSwap(swapSet);
        EXPECT_EQ(target_->EraseChip(), 1);
        EXPECT_TRUE(Erased(kFlash, 2 * (kHalf - kFlash)));
        EXPECT_EQ(target_->ProgressState->OperationFailed, 0);
        EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
        TearDown();
    }
}

TEST_F(Series3239SimTest, DirectProgrammingAcrossTheBanksLandsEachPartThroughItsOwnRegisters) {
    for (const bool swapSet : {true, false}) {
        SCOPED_TRACE(swapSet);
        // No zero fill here: direct programming needs erased cells.
        StartSeries(kPart, kClass, swapSet ? kSwapSet : kSwapClear);
        std::vector<uint8_t> data(64);
        for (size_t i = 0; i < data.size(); ++i) {
            data[i] = uint8_t(i * 7 + 1);
        }
        // The start, 0x0803FFE8, is a multiple of 8, which suits the 64-bit unit. 24 bytes fall
        // below the boundary and 40 above it, so one call has to use both banks' registers.
        EXPECT_EQ(target_->ProgramDirect(data.data(), 64, kHalf - 24), 1);
        EXPECT_EQ(FlashAt(kHalf - 24, 64), data);
        EXPECT_EQ(target_->Bank1Start, kHalf);
        EXPECT_EQ(target_->ProgramDirect(data.data(), 16, kFlash + 0x100), 1);
        EXPECT_EQ(FlashAt(kFlash + 0x100, 16), std::vector<uint8_t>(data.begin(), data.begin() + 16));
        TearDown();
    }
}

TEST_F(Series3239SimTest, WrittenSwapBitTakesEffectAfterTheResetAndMovesTheRegisters) {
    StartWithSwap(true);
    // 0x7F clears bit 7, the swap bit. Byte 4 changes as well, to show that the rest of the image
    // is written too. The complement bytes at 3 and 5 are left as they were read.
    target_->OPTBytesImage[2] = 0x7F;
    target_->OPTBytesImage[4] = 0x5E;
    EXPECT_EQ(target_->WriteOPTBytes(), 1);
    // The streamed operand is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_EQ(ChipOptions()[2], 0x7F);
    EXPECT_EQ(ChipOptions()[4], 0x5E);
    // No read stands between the write and this check: WriteOPTBytes has to bring the object's
    // view of the swap bit up to date, or the page erase below would go to the wrong registers.
    EXPECT_FALSE(Target().BankSwapBitSet());
    FillFlash(0x00);
    EXPECT_EQ(target_->ErasePageAt(kFlash), 1);
    EXPECT_TRUE(Erased(kFlash, kPage));
    EXPECT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_FALSE(Target().BankSwapBitSet());
}

// The programming routine drives the bank registers itself: the image chosen for the swap bit in
// force must put both parts of a range across the bank boundary in place.
TEST_F(Series3239SimTest, ProgrammingRoutineAcrossTheBanksFollowsTheSwapBitInForce) {
    std::vector<uint8_t> data(3000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = uint8_t(i * 11 + 3);
    }
    // The start, 0x0803FC17, is odd on purpose: 1001 bytes lie below the boundary and 1999 above
    // it, and neither end falls on a double word, so both ends need padding.
    const uint32_t address = kHalf - 1001;
    const auto programAcross = [&] {
        EXPECT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), address), 1) << messages_.back();
        EXPECT_EQ(FlashAt(address, uint32_t(data.size())), data);
    };
    for (const bool swapSet : {true, false}) {
        SCOPED_TRACE(swapSet);
        StartSeries(kPart, kClass, swapSet ? kSwapSet : kSwapClear);
        programAcross();
        TearDown();
    }
    SCOPED_TRACE("after a write that clears the swap bit");
    StartWithSwap(true);
    target_->OPTBytesImage[2] = 0x7F;
    ASSERT_EQ(target_->WriteOPTBytes(), 1);
    ASSERT_FALSE(Target().BankSwapBitSet());
    // StartWithSwap left zeros everywhere, so the flash has to look erased again before the
    // routine can program it.
    FillFlash(0xFF);
    programAcross();
}

TEST_F(Series3239SimTest, OptionWriteOfAnImageNeverReadIsRefused) {
    StartSeries(kPart, kClass, {}, false);
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
}

TEST_F(Series3239SimTest, OtpBlockIsProgrammedThroughBankOneInDoubleWords) {
    StartWithSwap(true);
    ASSERT_EQ(target_->OneTPSize, 4096);
    std::vector<uint8_t> data(4096, 0xFF);
    // 4000 is a multiple of 8, so the data fills the last twelve double words and the blank 4000
    // bytes before them must stay 0xFF.
    for (size_t i = 4000; i < 4096; ++i) {
        data[i] = uint8_t(i);
    }
    target_->OneTPBuffer = data;  // the option-byte editor supplies the buffer of this series
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    EXPECT_EQ(std::vector<uint8_t>(Fmc().OtpBytes().begin(), Fmc().OtpBytes().end()), data);
    // The programming bit must be off again once the block is written.
    EXPECT_EQ(Word(0x40022050) & fmc::kCtlPg, 0u);
    target_->OneTPBuffer.clear();
    EXPECT_EQ(target_->WriteOneTPBytes(), 0) << "no buffer, nothing written";
}

}  // namespace
}  // namespace qz::targets::testing
