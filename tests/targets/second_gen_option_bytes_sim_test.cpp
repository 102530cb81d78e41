// Option bytes, read protection and write-protected areas of series 32305 and 32305L, driven by
// the series object through the probe library against the simulated chip.
#include "tests/support/second_gen_sim_harness.h"

namespace qz::targets::testing {
namespace {

using namespace qz::sim::secondgen;

constexpr uint32_t kFlash = 0x08000000;

std::vector<uint8_t> ChipOptions(qz::sim::SecondGenFmc& fmc) {
    return std::vector<uint8_t>(fmc.OptionBytes().begin(), fmc.OptionBytes().end());
}

class SecondGenOptionBytesSimTest : public SecondGenSimTest {};

TEST_F(SecondGenOptionBytesSimTest, ReadGivesTheChipsImageAndAnUnprotectedState) {
    StartSeries(k32305);
    EXPECT_EQ(target_->OPTBytesImage, ChipOptions(Controller()));
    EXPECT_TRUE(target_->OPTBytesImageValid);
    EXPECT_EQ(target_->ReadProtectRequested, 0);
    EXPECT_EQ(target_->ReadProtectActual, 0);
    EXPECT_EQ(target_->WPPresent, 0);
    EXPECT_TRUE(target_->WPRegions.empty());
}

TEST_F(SecondGenOptionBytesSimTest, WrittenAreasAreEnforcedAndReadBack) {
    StartSeries(k32305);
    target_->OPTBytesImage[24] = 4;  // area B: pages 4 to 5
    target_->OPTBytesImage[26] = 5;
    target_->OPTBytesImage[112] = 1;  // area E: the first page
    EXPECT_EQ(target_->WriteOPTBytes(), 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(Register(kCtl) & (kCtlLock | kCtlOptionLock), kCtlLock | kCtlOptionLock);
    const std::vector<uint8_t> chip = ChipOptions(Controller());
    EXPECT_EQ(chip[24], 4);
    EXPECT_EQ(chip[26], 5);
    EXPECT_EQ(chip[112], 1);
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->WPPresent, 1);
    ASSERT_EQ(target_->WPRegions.size(), 2u);
    EXPECT_EQ(target_->IsRangeWriteProtected(kFlash + 0x1000, 0x800), 1);
    EXPECT_EQ(target_->IsRangeWriteProtected(kFlash + 0x400, 0xC00), 0);
    FillMain(0x00);
    EXPECT_EQ(target_->ErasePageAt(kFlash + 0x1400), 0);
    EXPECT_EQ(target_->ErasePageAt(kFlash + 0x1800), 1);
}

TEST_F(SecondGenOptionBytesSimTest, ReadProtectionLevelsKeepTheSecondByteAndLiftingErases) {
    StartSeries(k32305L);
    FillMain(0x5A);
    const uint8_t second = target_->OPTBytesImage[1];
    EXPECT_EQ(target_->ConfigReadProtect(1), 1);
    EXPECT_EQ(ChipOptions(Controller())[0], 0xBB);
    EXPECT_EQ(ChipOptions(Controller())[1], second);
    EXPECT_EQ(target_->ReadProtectActual, 1);
    EXPECT_EQ(target_->CheckReadProtectWork(), 1);
    uint8_t byte = 0;
    uint32_t address = kFlash;
    EXPECT_NE(QZDAP_ReadMem(&address, &byte, 1), 0u);  // the debugger is shut out of flash
    EXPECT_EQ(target_->ConfigReadProtect(2), 1);
    EXPECT_EQ(ChipOptions(Controller())[0], 0xCC);
    EXPECT_EQ(target_->ConfigReadProtect(0), 1);
    EXPECT_EQ(ChipOptions(Controller())[0], 0xA5);
    EXPECT_EQ(target_->ReadProtectActual, 0);
    EXPECT_TRUE(AllErased(MainAt(kFlash, 0x8000)));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SecondGenOptionBytesSimTest, AnUnchangedLevelRewritesTheImageUnchanged) {
    StartSeries(k32305);
    const std::vector<uint8_t> before = ChipOptions(Controller());
    EXPECT_EQ(target_->ConfigReadProtect(7), 1);
    EXPECT_EQ(ChipOptions(Controller()), before);
}

TEST_F(SecondGenOptionBytesSimTest, AChipThatKeepsItsProtectionGivesTheConfigurationText) {
    StartSeries(k32305, R"("flashFaults": {"optionProgramIgnored": true})");
    EXPECT_EQ(target_->ConfigReadProtect(1), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
    EXPECT_EQ(target_->ReadProtectActual, 0);
}

// The option registers must hold the words written once the reload put them in force: areas the
// chip did not store are a failure even when the read protection came out as asked.
TEST_F(SecondGenOptionBytesSimTest, AreasTheChipIgnoredGiveTheConfigurationText) {
    for (const char* part : {k32305, k32305L}) {
        SCOPED_TRACE(part);
        StartSeries(part, R"("flashFaults": {"optionProgramIgnored": true})");
        target_->OPTBytesImage[24] = 4;  // area B
        target_->OPTBytesImage[26] = 5;
        EXPECT_EQ(target_->WriteOPTBytes(), 0);
        EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
        TearDown();
    }
}

// A read-protection change writes back the chip's other option words as they are now, not those
// of an image held from before they changed.
TEST_F(SecondGenOptionBytesSimTest, ReadProtectionChangeKeepsTheChipsCurrentWords) {
    StartSeries(k32305);
    std::vector<uint8_t> changed = ChipOptions(Controller());
    changed[24] = 4;  // area B, set behind the object's image
    changed[26] = 5;
    Controller().SetOptionBytes(changed);
    ASSERT_EQ(target_->ConfigReadProtect(0), 1) << messages_.front();
    EXPECT_EQ(ChipOptions(Controller())[24], 4);
    EXPECT_EQ(ChipOptions(Controller())[26], 5);
    EXPECT_EQ(Register(0x2C) & 0x00FF00FF, 0x00050004u);
    EXPECT_EQ(target_->WPPresent, 1);
}

TEST_F(SecondGenOptionBytesSimTest, UnreadableOptionRegistersGiveTheSpcText) {
    Start(k32305, R"("optionRegistersUnreadable": true)");
    QZ32MCU_32305 series;
    EXPECT_EQ(series.ReadOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to read the value of SPC field."});
    EXPECT_FALSE(series.OPTBytesImageValid);
    EXPECT_EQ(series.ReadActualReadProtect(), 0);
}

TEST_F(SecondGenOptionBytesSimTest, AnImageThatWasNeverReadIsNotWritten) {
    StartSeries(k32305);
    const std::vector<uint8_t> before = ChipOptions(Controller());
    auto fresh = MCUClassRegistry::Instance().Create("QZ32MCU_32305");
    EXPECT_EQ(fresh->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(ChipOptions(Controller()), before);
    // ConfigReadProtect reads the chip's image first, so only the protection byte changes.
    messages_.clear();
    EXPECT_EQ(fresh->ConfigReadProtect(0), 1);
    EXPECT_EQ(ChipOptions(Controller()), before);
}

TEST_F(SecondGenOptionBytesSimTest, OptionWriteFailsWhenTheControllerNeverFinishes) {
    StartSeries(k32305, R"("flashFaults": {"stuckBusy": true})");
    target_->OPTBytesImage[112] = 1;
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_NE(Register(kCtl) & kCtlLock, 0u);  // left locked
}

}  // namespace
}  // namespace qz::targets::testing
