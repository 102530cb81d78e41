// The 3255 series against its simulated chip: the 32-byte option image written as half-words with
// the option-area bit, read protection from the controller, the end-flag waits, and the OTP block
// in 16-byte writes.
#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/chip/classic/series_fmc.h"
#include "tests/support/series_sim_harness.h"

namespace qz::targets::testing {
namespace {

using namespace qz::sim::classicfmc;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFmc = 0x40022000;
constexpr const char* kPart = "QZ3255R256";

std::vector<uint8_t> FactoryOptions() {
    return FactoryOptionPairs(16);
}

// The read goes through the probe interface, where 0 means success. EXPECT is needed because
// ASSERT returns without a value and cannot be used in a function that returns one.
uint32_t ReadReg(uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadD32(kFmc + offset, &value), 0u);
    return value;
}

class Series3255SimTest : public SeriesSimTest<QZ32MCU_3255> {};

// 128-bit units: one byte is handed to the routine as one 16-byte unit padded with 0xFF.
TEST_F(Series3255SimTest, OneByteProgramsOneUnitPaddedWithErasedBytes) {
    StartSeries(kPart);
    const uint8_t byte = 0x5C;
    ASSERT_EQ(series_->ProgramBySRAM(&byte, 1, kFlash + 0x40), 1);
    std::vector<uint8_t> unit(16, 0xFF);
    unit[0] = byte;
    EXPECT_EQ(FlashAt(kFlash + 0x40, 16), unit);
    // The routine's state words are read back from SRAM after the run. The ring starts at
    // 0x20000800, so one 16-byte unit moves the write pointer to 0x20000810.
    EXPECT_EQ(Word(0x200007E8), 1u) << "units counted";
    EXPECT_EQ(Word(0x200007F0), 0x20000810u) << "the write pointer moved by one unit";
    // Little-endian: the data byte 0x5C has the lowest address, and the three bytes above it are
    // padding.
    EXPECT_EQ(Word(0x20000800), 0xFFFFFF5Cu) << "the unit in the ring";
    for (const uint32_t rest : {0x20000804u, 0x20000808u, 0x2000080Cu}) {
        EXPECT_EQ(Word(rest), 0xFFFFFFFFu);
    }
}

TEST_F(Series3255SimTest, ReadGivesTheWholeImageAndTheProtectionFromTheController) {
    std::vector<uint8_t> options = FactoryOptions();
    // 0xBB with its complement 0x44 is the level 1 value. The test expects the protection both in
    // the object's field and in the controller's status register.
    options[0] = 0xBB;
    options[1] = 0x44;
    // 0xEF clears bit 4, and a clear bit protects. Byte 12 carries regions 16 to 23, so bit 4 is
    // region 20, which at 4 KB a region starts at 0x08014000.
    options[12] = 0xEF;  // region 20
    options[13] = 0x10;
    // The last pair of the 32 bytes gets unusual values, so an image read short would not compare
    // equal.
    options[30] = 0x3C;
    options[31] = 0xC3;
    StartSeries(kPart, OptionBytesKey(options));
    EXPECT_EQ(series_->ReadOPTBytes(), 1);
    EXPECT_EQ(series_->OPTBytesImage, options);
    EXPECT_EQ(series_->ReadProtectActual, 1);
    EXPECT_EQ(ReadReg(qz::sim::fmc3255::kReadProtectStatus), qz::sim::fmc3255::kReadProtectInForce);
    EXPECT_EQ(series_->CheckReadProtectWork(), 1);
    EXPECT_EQ(series_->WPPresent, 1);
    EXPECT_EQ(series_->IsRangeWriteProtected(kFlash + 20 * 0x1000, 4), 1);
}

TEST_F(Series3255SimTest, ReadProtectionAtEachLevelKeepsTheOtherBytes) {
    struct Case {
        int32_t level;
        uint8_t value;
        // An on/off flag, not the level: level 2 also reads back as 1.
        int32_t actual;
    };
    std::vector<uint8_t> options = FactoryOptions();
    options[18] = 0x5A;
    options[19] = 0xA5;
    StartSeries(kPart, OptionBytesKey(options));
    FillFlash(0x5C);
    // Level 0 comes last because removing protection erases the flash. It also brings byte 0 back
    // to its starting value, which lets the final check compare the whole option block.
    for (const Case c : {Case{1, 0xBB, 1}, Case{2, 0xCC, 1}, Case{0, 0xA5, 0}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(series_->ConfigReadProtect(c.level), 1);
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        EXPECT_EQ(ChipOptions()[0], c.value);
        EXPECT_EQ(ChipOptions()[18], 0x5A);
        EXPECT_EQ(series_->ReadProtectActual, c.actual);
    }
    EXPECT_EQ(ChipOptions(), options);
    EXPECT_EQ(FlashAt(kFlash, 4), std::vector<uint8_t>(4, 0xFF)) << "removing protection erased the flash";
}

TEST_F(Series3255SimTest, OptionWriteProgramsAllThirtyTwoBytes) {
    StartSeries(kPart);
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    // Just the value bytes are changed; their complements at 17 and 31 stay as read. The chip must
    // still end up with 0xEE and 0xDD, and the object's image must show them too.
    series_->OPTBytesImage[16] = 0x11;
    series_->OPTBytesImage[30] = 0x22;
    EXPECT_EQ(series_->WriteOPTBytes(), 1);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    std::vector<uint8_t> expected = FactoryOptions();
    expected[16] = 0x11;
    expected[17] = 0xEE;  // the controller's complement
    expected[30] = 0x22;
    expected[31] = 0xDD;
    EXPECT_EQ(ChipOptions(), expected);
    EXPECT_EQ(series_->OPTBytesImage, expected) << "the image follows the chip";
}

TEST_F(Series3255SimTest, EndFlagThatNeverComesFailsTheWrite) {
    StartSeries(kPart, R"("flashFaults": {"endFlagNeverSet": true})");
    // A good read first, so that the failures below can come from nothing but the missing end
    // flag.
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    EXPECT_EQ(series_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    // Cleared so that the second failing call has to add exactly one message of its own.
    messages_.clear();
    EXPECT_EQ(series_->ConfigReadProtect(1), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
}

TEST_F(Series3255SimTest, OptionWriteEnableNeverSetGivesUnlockFailure) {
    StartSeries(kPart, R"("flashFaults": {"optionWriteEnableNeverSet": true})");
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    EXPECT_EQ(series_->ConfigReadProtect(2), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to unlock option bytes!"});
    // The failure comes at the unlock, so no option byte may have changed.
    EXPECT_EQ(ChipOptions(), FactoryOptions());
}

TEST_F(Series3255SimTest, IgnoredOptionProgrammingIsNoticedAfterTheReset) {
    StartSeries(kPart, R"("flashFaults": {"optionProgramIgnored": true})");
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    // The new value has to differ from what the chip holds. The programming appears to succeed,
    // and the difference shows up when the options are compared after the reset.
    series_->OPTBytesImage[20] = 0x12;
    EXPECT_EQ(series_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
}

TEST_F(Series3255SimTest, UnreadableProtectionStateAndAHaltFailureAreNamed) {
    StartSeries(kPart);
    // Moving the controller base makes the protection read fail while the rest of the chip still
    // answers. It is put back before the halt-failure checks, which need a working controller.
    series_->SeriesFMCBase = 0x60000000;  // nothing answers there
    EXPECT_EQ(series_->ReadOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to read the value of PLEVEL field."});
    series_->SeriesFMCBase = kFmc;
    ExpectOptionWritesStoppedByHaltFailure(FactoryOptions());
}

TEST_F(Series3255SimTest, OtpBlockIsWrittenWholeAndRefusesBitsBackToOne) {
    StartSeries(kPart);
    ASSERT_EQ(series_->OneTPBuffer.size(), 512u);
    for (size_t i = 0; i < series_->OneTPBuffer.size(); ++i) {
        // Byte 500 becomes 1501 mod 256 = 0xDD, which has bits 1 and 5 clear. The later change to
        // 0xFF would have to raise these two bits, which OTP cells cannot do.
        series_->OneTPBuffer[i] = static_cast<uint8_t>(i * 3 + 1);
    }
    EXPECT_EQ(series_->WriteOneTPBytes(), 1);
    EXPECT_TRUE(
        std::equal(series_->OneTPBuffer.begin(), series_->OneTPBuffer.end(), Fmc().OtpBytes().begin()));
    std::vector<uint8_t> back(512);
    EXPECT_EQ(series_->ReadOneTPBytes(back.data()), 1);
    EXPECT_EQ(back, series_->OneTPBuffer);
    EXPECT_EQ(ReadReg(kCtl0) & kCtlPg, 0u);

    series_->OneTPBuffer[500] = 0xFF;  // a programmed bit back to 1
    EXPECT_EQ(series_->WriteOneTPBytes(), 0);
    EXPECT_EQ(Fmc().OtpBytes()[500], static_cast<uint8_t>(500 * 3 + 1));
    // The programming bit must be off after the refused write as well as after the good one.
    EXPECT_EQ(ReadReg(kCtl0) & kCtlPg, 0u);
}

}  // namespace
}  // namespace qz::targets::testing
