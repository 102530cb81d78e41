// The 32201 series against its simulated chip: its own key registers, mass erase by flash size,
// the 26-byte option image with the controller's option word, read protection and option writes
// on the bank-1 registers, direct programming in whole 8-byte units, and its write-protection
// regions and flash regions.
#include <numeric>

#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/chip/classic/series_fmc.h"
#include "tests/support/series_sim_harness.h"

namespace qz::targets::testing {
namespace {

using namespace qz::sim::classicfmc;

// Most tests start a simulated chip for a part number, read its option bytes into OPTBytesImage,
// change the image or the protection level through series_, and compare the chip's stored bytes,
// its registers and the messages shown. A valid image is needed for WriteOPTBytes, so ReadOPTBytes
// has to come first. WriteOPTBytes and ConfigReadProtect both rewrite the option bytes, so several
// faults are tried on both routes, with the rule that a failure must not leave those bytes erased.
// The tests at the end need no chip and check the region tables that a bare object works out from
// FlashKB.
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kBank1 = 0x08040000;
constexpr uint32_t kSram = 0x20000000;
constexpr uint32_t kFmc = 0x40022000;
constexpr const char* kSmall = "QZ32201C128";
constexpr const char* kMiddle = "QZ32201R256";
constexpr const char* kLarge = "QZ32201V512";  // bank 1 from 0x08040000 with 1 KB pages

uint32_t ReadReg(uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadD32(kFmc + offset, &value), 0u);
    return value;
}

// Factory option bytes of the series' chip: no protection, user and WP bytes erased.
std::vector<uint8_t> FactoryOptions() {
    return FactoryOptionPairs(12);
}

// The 22 option bytes the series reads (bytes 22 and 23 take the low half of the option word
// whenever the third unit is written).
std::vector<uint8_t> OptionBytesRead(const std::vector<uint8_t>& bytes) {
    // Comparing only these 22 bytes lets an image from before a write be held against one from
    // after it.
    return std::vector<uint8_t>(bytes.begin(), bytes.begin() + 22);
}

class Series32201SimTest : public SeriesSimTest<QZ32MCU_32201> {
protected:
    uint32_t ChipOptionWord() { return dynamic_cast<qz::sim::Fmc32201&>(Fmc()).OptionWord(); }
};

TEST_F(Series32201SimTest, UnlocksBothBanksThroughTheSeriesKeyRegisters) {
    StartSeries(kLarge);
    // The qualified name bypasses the override and runs the base class version, which must fail
    // here; this shows that the series needs its own unlock.
    EXPECT_EQ(series_->QZ32MCU::UnlockBank0(), 0) << "no key register at the classic place";
    EXPECT_EQ(series_->UnlockFlash(), 1);
    EXPECT_EQ(ReadReg(kCtl0) & kCtlLk, 0u);
    EXPECT_EQ(ReadReg(kCtl1) & kCtlLk, 0u);
    EXPECT_EQ(series_->UnlockOPTBytes(), 1);
    // The option write enable is looked for in the bank-1 control register, not in that of bank 0.
    EXPECT_NE(ReadReg(kCtl1) & kCtlObWen, 0u);
}

TEST_F(Series32201SimTest, EraseChipTakesTheSecondBankOnlyAbove256KB) {
    struct Case {
        const char* part;
        uint64_t bankErases;
    };
    // A part with exactly 256 KB still has one bank, so a second mass erase is expected for the
    // 512 KB part only.
    for (const Case c : {Case{kSmall, 1}, Case{kMiddle, 1}, Case{kLarge, 2}}) {
        SCOPED_TRACE(c.part);
        StartSeries(c.part);
        FillFlash(0x00);
        EXPECT_EQ(series_->EraseChip(), 1);
        EXPECT_EQ(Fmc().Work().massErases, c.bankErases);
        EXPECT_TRUE(std::all_of(Fmc().FlashBytes().begin(), Fmc().FlashBytes().end(),
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_EQ(series_->ProgressState->ProgressPercent, 100);
        TearDown();
    }
}

TEST_F(Series32201SimTest, ReadGivesTwentyTwoOptionBytesTheOptionWordAndTheProtection) {
    std::vector<uint8_t> options = FactoryOptions();
    options[0] = 0xCC;
    options[1] = 0x33;
    options[4] = 0x12;
    // Byte 10 covers regions 8 to 15 and a cleared bit protects, so 0xFD, with bit 1 clear,
    // protects region 9 at 0x08012000.
    options[10] = 0xFD;  // region 9
    options[21] = 0x77;
    StartSeries(kMiddle, OptionBytesKey(options));
    EXPECT_EQ(series_->ReadOPTBytes(), 1);
    std::vector<uint8_t> expected(options.begin(), options.begin() + 22);
    // The option word follows the 22 bytes with its low byte first, which makes the image 26 bytes
    // long.
    for (const uint8_t b : {0xFD, 0xFF, 0xFF, 0xFF}) {
        expected.push_back(b);  // the factory option word 0xFFFFFFFD
    }
    EXPECT_EQ(series_->OPTBytesImage, expected);
    EXPECT_TRUE(series_->OPTBytesImageValid);
    // Both fields say protected or not and do not carry the level: 0xCC is level 2, yet each reads
    // 1.
    EXPECT_EQ(series_->ReadProtectRequested, 1);
    EXPECT_EQ(series_->ReadProtectActual, 1) << "bit 2 of the status word";
    EXPECT_EQ(series_->WPPresent, 1);
    EXPECT_EQ(series_->IsRangeWriteProtected(kFlash + 9 * 0x2000, 4), 1);
    // Region 8 ends at 0x08011FFF, right below the protected one, so the overlap test must not
    // count the address after the range.
    EXPECT_EQ(series_->IsRangeWriteProtected(kFlash + 8 * 0x2000, 0x2000), 0);
}

TEST_F(Series32201SimTest, ReadProtectionAtEachLevelAndItsRemovalErasingTheFlash) {
    struct Case {
        int32_t level;
        uint8_t value;
        uint32_t status;
    };
    StartSeries(kSmall);
    FillFlash(0x5C);
    // The three levels run one after the other on the same chip, and level 0 comes last because
    // removing the protection is what erases the flash.
    for (const Case c : {Case{1, 0xBB, 1u << 1}, Case{2, 0xCC, 1u << 2}, Case{0, 0xA5, 0}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(series_->ConfigReadProtect(c.level), 1);
        // The framework builds the failure text only when the check fails, and then the list has a
        // first entry.
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        EXPECT_EQ(ChipOptions()[0], c.value);
        EXPECT_EQ(ReadReg(qz::sim::fmc32201::kReadProtectStatus), c.status);
        EXPECT_EQ(series_->ReadProtectActual, c.status != 0 ? 1 : 0);
        std::vector<uint8_t> word(4);
        // A protected chip refuses the read, so the buffer means something only at level 0, where
        // 0xFF in place of the 0x5C filled in before proves the erase.
        EXPECT_EQ(series_->ReadRange(kFlash, 4, word.data()), c.status != 0 ? 0 : 1);
        if (c.level == 0) {
            EXPECT_EQ(word, std::vector<uint8_t>(4, 0xFF)) << "removing protection erased the flash";
        }
    }
    // Each level change rewrites the whole option area, so the user and write-protection bytes
    // must have been carried through all three.
    EXPECT_EQ(OptionBytesRead(ChipOptions()), OptionBytesRead(FactoryOptions()));
}

TEST_F(Series32201SimTest, OptionWriteStoresTheUnitsAndTheOptionWordAndWriteProtects) {
    StartSeries(kMiddle);
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    series_->OPTBytesImage[4] = 0x12;
    series_->OPTBytesImage[8] = 0xFE;  // region 0
    for (size_t i = 0; i < 4; ++i) {
        // Low byte first: bytes 22 to 25 become 0x78, 0x56, 0x34 and 0x10.
        series_->OPTBytesImage[22 + i] = static_cast<uint8_t>(0x10345678 >> (8 * i));
    }
    EXPECT_EQ(series_->WriteOPTBytes(), 1);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    std::vector<uint8_t> expected = FactoryOptions();
    expected[4] = 0x12;
    expected[8] = 0xFE;
    expected[22] = 0x78;  // the low half of the option word rides in the third unit
    expected[23] = 0x56;
    EXPECT_EQ(ChipOptions(), expected);
    EXPECT_EQ(ChipOptionWord(), 0x10345678u);
    // Reading again refreshes the write-protection state from the chip, which the range question
    // below relies on.
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    EXPECT_EQ(series_->IsRangeWriteProtected(kFlash, 4), 1);
    const std::vector<uint8_t> data(8, 0x12);
    EXPECT_EQ(series_->ProgramDirect(data.data(), 8, kFlash), 0) << "the region is protected";
    // The next region starts at 0x08002000 and stays writable, so clearing bit 0 protected 8 KB
    // and no more.
    EXPECT_EQ(series_->ProgramDirect(data.data(), 8, kFlash + 0x2000), 1);
}

TEST_F(Series32201SimTest, AnImageThatWasNeverReadIsNotWritten) {
    StartSeries(kSmall);
    EXPECT_EQ(series_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(ChipOptions(), FactoryOptions());
}

TEST_F(Series32201SimTest, OptionWriteEnableNeverSetGivesUnlockFailure) {
    StartSeries(kSmall, R"("flashFaults": {"optionWriteEnableNeverSet": true})");
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    // Both routes must stop at the same unlock step with the same text, and before the option
    // erase, as the unchanged bytes show.
    for (const bool viaLevel : {true, false}) {
        messages_.clear();
        EXPECT_EQ(viaLevel ? series_->ConfigReadProtect(1) : series_->WriteOPTBytes(), 0);
        EXPECT_EQ(messages_, std::vector<std::string>{"Fail to unlock option bytes!"});
    }
    EXPECT_EQ(ChipOptions(), FactoryOptions());
}

TEST_F(Series32201SimTest, ProgrammingErrorsInStat1AreShownAndTheWriteFails) {
    StartSeries(kSmall, R"("flashFaults": {"optionProgramFails": true})");
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    EXPECT_EQ(series_->WriteOPTBytes(), 0);
    // The full write goes on to compare the chip with the image after the flagged error, hence two
    // messages; the level change below stops with one.
    EXPECT_EQ(messages_, (std::vector<std::string>{"Some bit Error in FMC_STAT1",
                                                   "Option bytes configuration did not work."}));
    messages_.clear();
    EXPECT_EQ(series_->ConfigReadProtect(0), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
}

TEST_F(Series32201SimTest, IgnoredOptionProgrammingIsNoticedAfterTheReset) {
    StartSeries(kSmall, R"("flashFaults": {"optionProgramIgnored": true})");
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    EXPECT_EQ(series_->ConfigReadProtect(0), 0);
    // The controller raises no error in this case, so only the comparison after the reset can
    // notice it.
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
}

TEST_F(Series32201SimTest, BusyStuckDuringTheOptionEraseRestoresTheImage) {
    std::vector<uint8_t> options = FactoryOptions();
    // A value unlike the factory one, so that bytes put back from the image can be told from
    // factory defaults.
    options[4] = 0x12;
    StartSeries(kSmall, OptionBytesKey(options));
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    // Switched on after the read, so that the image is valid and the write gets as far as the
    // erase.
    Fmc().Faults().stuckBusy = true;
    EXPECT_EQ(series_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(OptionBytesRead(ChipOptions()), OptionBytesRead(options)) << "never left erased";
    messages_.clear();
    EXPECT_EQ(series_->ConfigReadProtect(2), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
    EXPECT_EQ(OptionBytesRead(ChipOptions()), OptionBytesRead(options));
}

// Once the option bytes are erased, a write that stops early still programs the units it had not
// written: erased option bytes would read-protect the chip at its next reset.
TEST_F(Series32201SimTest, FirstUnitFailingAfterTheEraseLeavesNoErasedOptionBytes) {
    struct Case {
        const char* fault;
        std::vector<std::string> texts;  // of each write
    };
    // The refused unit makes the call return 0 without any message, while the one that stays busy
    // is reported.
    for (const Case& c : {Case{"refused", {}}, Case{"staysBusy", {"Fail to set option bytes"}}}) {
        SCOPED_TRACE(c.fault);
        StartSeries(kSmall,
                    std::string(R"("flashFaults": {"firstOptionUnitAfterErase": ")") + c.fault + "\"}");
        for (const bool viaLevel : {true, false}) {
            // Each route starts from what the chip holds now, so the second one also proves that
            // the first left usable bytes behind.
            ASSERT_EQ(series_->ReadOPTBytes(), 1);
            messages_.clear();
            EXPECT_EQ(viaLevel ? series_->ConfigReadProtect(0) : series_->WriteOPTBytes(), 0);
            EXPECT_EQ(messages_, c.texts);
            EXPECT_EQ(OptionBytesRead(ChipOptions()), OptionBytesRead(FactoryOptions()));
        }
        // Option bytes take effect at a reset. Had the level byte been left erased, the chip would
        // come up protected here.
        ASSERT_EQ(series_->ResetAndHaltCPU(), 1);
        ASSERT_EQ(series_->ReadActualReadProtect(), 1);
        EXPECT_EQ(series_->ReadProtectActual, 0);
        TearDown();
    }
}

TEST_F(Series32201SimTest, ErrorFlagInStat1FailsAnOptionWriteThatTookEffect) {
    StartSeries(kSmall, R"("flashFaults": {"optionWordStartError": true})");
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    series_->OPTBytesImage[4] = 0x12;
    // 0xED is the complement of 0x12; the two bytes form a pair, and the image holds both.
    series_->OPTBytesImage[5] = 0xED;
    // The error flag decides the result even though the bytes arrived, so 0 from this call does
    // not mean that the chip is unchanged.
    EXPECT_EQ(series_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Some bit Error in FMC_STAT1"});
    EXPECT_EQ(ChipOptions()[4], 0x12) << "the write itself took effect";
    EXPECT_EQ(ReadReg(kStat1) & 0x1Eu, 0u) << "the flags were cleared";
}

TEST_F(Series32201SimTest, ACoreThatWillNotHaltStopsBothOptionWrites) {
    StartSeries(kSmall);
    ExpectOptionWritesStoppedByHaltFailure(FactoryOptions());
}

TEST_F(Series32201SimTest, FailedOptionWordReadWithdrawsTheImage) {
    StartSeries(kSmall);
    ASSERT_EQ(series_->ReadOPTBytes(), 1);
    // Moved only after a good read: an image that was valid must lose that mark when a later read
    // fails, or a following write could store outdated bytes.
    series_->SeriesFMCBase = 0x60000000;  // nothing answers there
    EXPECT_EQ(series_->ReadOPTBytes(), 0);
    EXPECT_FALSE(series_->OPTBytesImageValid);
}

TEST_F(Series32201SimTest, DirectProgrammingCompletesTheLastUnitFromTheFlash) {
    StartSeries(kLarge);
    const std::vector<uint8_t> data = {1, 2, 3, 4, 5};
    // The base class version refuses the fifth byte, which is left over after one whole word; the
    // series version fills the unit up with the three bytes already in the flash.
    EXPECT_EQ(series_->QZ32MCU::ProgramDirect(data.data(), 5, kFlash + 0x100), 0) << "a lone byte is refused";
    EXPECT_EQ(series_->ProgramDirect(data.data(), 5, kFlash + 0x200), 1);
    EXPECT_EQ(FlashAt(kFlash + 0x200, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 0xFF, 0xFF, 0xFF}));

    // Across the bank boundary, and up to the last byte of the flash.
    std::vector<uint8_t> run(16);
    std::iota(run.begin(), run.end(), uint8_t{0x40});
    // Eight bytes fall in each bank, so the write has to change from the registers of bank 0 to
    // those of bank 1 halfway.
    EXPECT_EQ(series_->ProgramDirect(run.data(), 16, kBank1 - 8), 1);
    EXPECT_EQ(FlashAt(kBank1 - 8, 16), run);
    // FlashEnd is the last byte itself, so the start of the last 8-byte unit is FlashEnd + 1 - 8.
    const uint32_t last = series_->FlashEnd + 1 - 8;
    EXPECT_EQ(series_->ProgramDirect(run.data(), 8, last), 1);
    EXPECT_EQ(FlashAt(last, 8), std::vector<uint8_t>(run.begin(), run.begin() + 8));

    // Starting in the flash and running past its end: refused, nothing written.
    EXPECT_EQ(series_->ProgramDirect(run.data(), 16, last), 0);
    EXPECT_EQ(FlashAt(last, 8), std::vector<uint8_t>(run.begin(), run.begin() + 8));
    // The first two of these three units would fit, yet the first one stays erased: the end of the
    // range is checked before anything is programmed.
    EXPECT_EQ(series_->ProgramDirect(run.data(), 24, last - 8), 0);
    EXPECT_EQ(FlashAt(last - 8, 8), std::vector<uint8_t>(8, 0xFF));

    // Beyond the flash: a plain write.
    EXPECT_EQ(series_->ProgramDirect(data.data(), 5, kSram + 0x1000), 1);
    std::vector<uint8_t> back(5);
    EXPECT_EQ(series_->ReadRange(kSram + 0x1000, 5, back.data()), 1);
    EXPECT_EQ(back, data);
}

TEST(Series32201Regions, WriteProtectionRegionsShareTheFlashBelowBank1) {
    struct Case {
        uint32_t flashKB;
        int32_t count;
    };
    // For 128 KB the count is 40 while the map still holds 32 entries, so a loop up to
    // WPRegionCount must not expect to find each index in the map.
    for (const Case c : {Case{128, 40}, Case{256, 32}, Case{512, 32}}) {
        SCOPED_TRACE(c.flashKB);
        QZ32MCU_32201 target;
        target.FlashKB = c.flashKB;
        EXPECT_EQ(target.BuildWPRegions(), 1);
        EXPECT_EQ(target.WPRegionCount, c.count);
        ASSERT_EQ(target.WPRegions.size(), 32u) << "regions 32 to 39 would lie above the flash";
        EXPECT_EQ(target.WPRegions.at(0).Start, kFlash);
        EXPECT_EQ(target.WPRegions.at(0).End, kFlash + 0x1FFF);
        EXPECT_EQ(target.WPRegions.at(1).Start, kFlash + 0x2000);
        // 32 regions of 0x2000 make 0x40000, so region 31 ends right below bank 1, for the 128 KB
        // part as well.
        EXPECT_EQ(target.WPRegions.at(31).End, kBank1 - 1);
    }
}

TEST(Series32201Regions, WriteProtectionStateFromTheWPBytes) {
    std::vector<std::string> messages;
    SetMessageSink([&messages](const SimpleStr& text) { messages.emplace_back(text.View()); });
    QZ32MCU_32201 target;
    target.FlashKB = 256;
    // Without regions there is nothing to mark, so the call fails with a message; BuildWPRegions
    // has to run before it.
    EXPECT_EQ(target.ReadWPState(), 0);
    EXPECT_EQ(messages, std::vector<std::string>{"sxxxxx"});
    target.BuildWPRegions();
    EXPECT_EQ(target.ReadWPState(), 0) << "an erased image protects nothing";
    // Bytes 8, 10, 12 and 14 carry eight regions each, so bit 7 of byte 14 is region 24 + 7 = 31.
    target.OPTBytesImage[14] = 0x7F;  // region 31
    EXPECT_EQ(target.ReadWPState(), 1);
    EXPECT_EQ(target.WPRegions.at(31).Protected, 1u);
    EXPECT_EQ(target.WPRegions.at(30).Protected, 0u);
    // The sink writes to the local list above and must be taken out before that list is destroyed.
    SetMessageSink({});
}

TEST(SeriesFlashRegions, MainFlashAndTheDataFlashArea) {
    QZ32MCU_32201 series32201;
    QZ32MCU_3255 series3255;
    for (QZ32MCU* target : {static_cast<QZ32MCU*>(&series32201), static_cast<QZ32MCU*>(&series3255)}) {
        target->FlashKB = 256;
        // A stray entry put in beforehand: if the reset only appended, the size below would be 3.
        target->FlashRegions.push_back({0, 0, 5, 5});
        EXPECT_EQ(target->ResetFlashRegions(), 0);
        ASSERT_EQ(target->FlashRegions.size(), 2u);
        // These 16 bytes end exactly at the 256 KB limit and still count as main flash.
        EXPECT_EQ(target->GetRangeKind(kFlash + 0x3FFF0, 16), 0);
        EXPECT_EQ(target->GetRangeKind(0x08800000, 0x10000), 1);
        EXPECT_EQ(target->GetRangeSubtype(0x08800000, 16), 0);
        // The data flash area is 0x10000 bytes long, so this is the first address after it and
        // gets a different kind.
        EXPECT_EQ(target->GetRangeKind(0x08810000, 4), 3);
    }
}

}  // namespace
}  // namespace qz::targets::testing
