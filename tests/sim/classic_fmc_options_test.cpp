// The classic flash controller's option bytes: the option-byte key, option erase and program,
// what loads at reset (OBSTAT, WP, read protection), the faults, and the scenario keys.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/chip/classic/classic_fmc_scenario.h"
#include "tests/sim/classic_fmc_bench.h"

namespace qz::sim {
namespace {

using namespace classicfmc;

// Drives the flash controller's option bytes through its registers and checks both the stored
// half-words and the state loaded from them. A rewrite runs in a fixed order: controller key,
// option key, erase, then program one half-word at a time. The new values reach WP, OBSTAT and
// read protection only at Reset, so tests look before and after it. SetOptionBytes and the
// scenario loader skip that path and apply at once. The flash is small enough that some write
// protection bits cover nothing, which one test relies on.
constexpr uint32_t kFlashSize = 64 * 1024;

ClassicFlashLayout OneBankLayout() {
    ClassicFlashLayout layout;
    layout.flashSize = kFlashSize;
    return layout;
}

class ClassicOptionsTest : public ClassicFmcBench {
protected:
    // The bench constructor maps only flash and registers, so the option bytes are added here.
    ClassicOptionsTest() : ClassicFmcBench(OneBankLayout(), ClassicFmcTiming{1, 2}) {
        bus_.Map(kOptionBytesBase, kOptionBytesSize, fmc_->OptionDevice());
    }

    // Gives up silently after 100 polls, so a controller that stays busy fails a later check
    // rather than hanging the test.
    void WaitIdle() {
        for (int i = 0; i < 100 && (Reg(kStat0) & kStatBusy); ++i) {
        }
    }
    // Returns the value in the low byte and its complement in the high byte, so 0xA5 reads as
    // 0x5AA5.
    uint16_t Option(uint32_t offset) {
        uint32_t value = 0;
        EXPECT_EQ(bus_.Read(kOptionBytesBase + offset, 2, value), BusStatus::Ok);
        return static_cast<uint16_t>(value);
    }
    // Needs OBWEN to be set already. Every step writes back what it read, because a CTL0 write
    // with OBWEN at 0 would clear it and end option access. OBER is dropped at the end so that
    // programming can follow.
    void EraseOptions() {
        SetReg(kCtl0, Reg(kCtl0) | kCtlObEr);
        SetReg(kCtl0, Reg(kCtl0) | kCtlStart);
        WaitIdle();
        SetReg(kCtl0, Reg(kCtl0) & ~kCtlObEr);
    }
    // Unlocks, sets OBWEN, erases the option bytes and programs the value bytes given.
    void RewriteOptions(const std::vector<uint8_t>& values) {
        // The order matters: a locked controller does not accept the option key. A failed ASSERT
        // in this helper leaves only the helper, and the calling test goes on.
        Unlock(kKey0);
        Unlock(kObKey);
        ASSERT_NE(Reg(kCtl0) & kCtlObWen, 0u);
        EraseOptions();
        SetReg(kCtl0, Reg(kCtl0) | kCtlObPg);
        for (size_t i = 0; i < values.size(); ++i) {
            // Value i goes to the half-word at offset 2 * i, and the controller fills in the
            // complement. A list shorter than the option area leaves the remaining half-words
            // erased.
            ASSERT_EQ(bus_.Write(kOptionBytesBase + 2 * uint32_t(i), 2, values[i]), BusStatus::Ok);
            WaitIdle();
        }
        SetReg(kCtl0, Reg(kCtl0) & ~kCtlObPg);
    }
    bool DebuggerReadsFlash() {
        uint32_t value = 0;
        return bus_.Read(kFlash, 4, value, BusMaster::Debugger) == BusStatus::Ok;
    }
};

TEST_F(ClassicOptionsTest, FactoryOptionsAreUnprotectedAndLoaded) {
    EXPECT_EQ(Option(0), 0x5AA5);
    // Offset 8 is the first write protection byte. Protection bits are active low, so 0xFF, and
    // 0xFFFFFFFF in WP, protect nothing.
    EXPECT_EQ(Option(8), 0x00FF);
    EXPECT_EQ(Reg(kObStat) & (kObStatSpc | kObStatObErr), 0u);
    EXPECT_EQ(Reg(kWp), 0xFFFFFFFFu);
    EXPECT_TRUE(DebuggerReadsFlash());
}

TEST_F(ClassicOptionsTest, OptionKeyNeedsAnUnlockedControllerAndAWrongKeyLocksItOut) {
    Unlock(kObKey);
    EXPECT_EQ(Reg(kCtl0) & kCtlObWen, 0u) << "locked controller";
    Unlock(kKey0);
    SetReg(kCtl0, kCtlObEr);
    EXPECT_EQ(Reg(kCtl0) & kCtlObEr, 0u) << "OBER needs OBWEN";
    // The second key without the first counts as a wrong key. The correct pair on the next line is
    // then refused as well, until a reset.
    SetReg(kObKey, kUnlockKey2);
    Unlock(kObKey);
    EXPECT_EQ(Reg(kCtl0) & kCtlObWen, 0u) << "wrong key: locked out until reset";
    fmc_->Reset();
    Unlock(kKey0);
    Unlock(kObKey);
    EXPECT_NE(Reg(kCtl0) & kCtlObWen, 0u);
    SetReg(kCtl0, Reg(kCtl0) & ~kCtlObWen);
    EXPECT_EQ(Reg(kCtl0) & kCtlObWen, 0u) << "OBWEN clears by writing 0";
}

TEST_F(ClassicOptionsTest, OptionWritesNeedObPgAndHalfWords) {
    Unlock(kKey0);
    Unlock(kObKey);
    EraseOptions();
    EXPECT_EQ(Option(0), 0xFFFF);
    EXPECT_EQ(bus_.Write(kOptionBytesBase, 2, 0xA5), BusStatus::Fault) << "without OBPG";
    SetReg(kCtl0, Reg(kCtl0) | kCtlObPg);
    // A word write faults on the bus and also sets PGERR, which has to be cleared before the exact
    // comparison with ENDF below.
    EXPECT_EQ(bus_.Write(kOptionBytesBase, 4, 0xA5), BusStatus::Fault);
    EXPECT_NE(Reg(kStat0) & kStatPgErr, 0u);
    SetReg(kStat0, kStatWriteOneToClear);
    // The high byte 0x12 is discarded; the stored half-word is 0xA5 with its complement 0x5A.
    ASSERT_EQ(bus_.Write(kOptionBytesBase, 2, 0x12A5), BusStatus::Ok);
    WaitIdle();
    EXPECT_EQ(Reg(kStat0), kStatEndF);
    EXPECT_EQ(Option(0), 0x5AA5) << "the controller writes the complement";
    // The half-word is no longer erased, so programming fails. The bus write itself succeeds, and
    // only the status register tells.
    ASSERT_EQ(bus_.Write(kOptionBytesBase, 2, 0x11), BusStatus::Ok);
    WaitIdle();
    EXPECT_NE(Reg(kStat0) & kStatPgErr, 0u) << "programming a written half-word";
}

TEST_F(ClassicOptionsTest, NewOptionsTakeEffectAtResetOnly) {
    // The values are, in order, protection, user, two data bytes and four write protection bytes.
    // WP takes its bytes lowest first, so FE FF FF 7F becomes 0x7FFFFFFE.
    RewriteOptions({kSpcUnprotected, 0x07, 0x12, 0x34, 0xFE, 0xFF, 0xFF, 0x7F});
    EXPECT_EQ(Reg(kWp), 0xFFFFFFFFu);
    fmc_->Reset();
    EXPECT_EQ(Reg(kWp), 0x7FFFFFFEu);
    EXPECT_EQ(Reg(kObStat),
              0x07u << kObStatUserShift | 0x12u << kObStatData0Shift | 0x34u << kObStatData1Shift);
}

TEST_F(ClassicOptionsTest, WpRegisterProtectsRegionsAndBit31TheRest) {
    // Clears WP bits 0 and 31. Bit 0 covers the first 4 KB, so offset 4092 is protected and 4096
    // is not. Region 31 would start at 31 * 4 = 124 KB, past the end of this 64 KB flash, so the
    // last word stays writable.
    RewriteOptions({kSpcUnprotected, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0xFF, 0x7F});
    fmc_->Reset();
    Unlock(kKey0);
    SetReg(kCtl0, kCtlPg);
    struct Case {
        uint32_t address;
        bool protectedRegion;
    };
    for (const Case c :
         {Case{kFlash + 4092, true}, Case{kFlash + 4096, false}, Case{kFlash + kFlashSize - 4, false}}) {
        SetReg(kStat0, kStatWriteOneToClear);
        ASSERT_EQ(bus_.Write(c.address, 4, 0), BusStatus::Ok);
        WaitIdle();
        EXPECT_EQ((Reg(kStat0) & kStatWpErr) != 0, c.protectedRegion) << std::hex << c.address;
    }
    // A 256 KB part gives bit 31 something to cover: the write at 200 KB lies beyond 124 KB and
    // must be refused.
    ClassicFlashLayout big;
    big.flashSize = 256 * 1024;
    ClassicFmc large(big);
    std::vector<uint8_t> options(large.OptionBytes().begin(), large.OptionBytes().end());
    options[14] = 0x7F;  // bit 31: every region from 31 on
    large.SetOptionBytes(options);
    MemoryBus bus;
    bus.Map(kFlash, big.flashSize, large.FlashDevice());
    // The controller is a local object, so the shared pointer gets a deleter that does nothing.
    // The bus is declared later and is destroyed first, so it never outlives the controller it
    // points to.
    bus.Map(kFmc, kRegisterSpan, std::shared_ptr<ClassicFmc>(&large, [](ClassicFmc*) {}));
    bus.Write(kFmc + kKey0, 4, kUnlockKey1);
    bus.Write(kFmc + kKey0, 4, kUnlockKey2);
    bus.Write(kFmc + kCtl0, 4, kCtlPg);
    ASSERT_EQ(bus.Write(kFlash + 200 * 1024, 4, 0), BusStatus::Ok);
    uint32_t stat = 0;
    bus.Read(kFmc + kStat0, 4, stat);
    EXPECT_NE(stat & kStatWpErr, 0u);
}

TEST_F(ClassicOptionsTest, ReadProtectionShutsTheDebuggerOutAndLiftingItErasesTheFlash) {
    // A fill other than 0xFF makes the later mass erase visible.
    std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0x11);
    RewriteOptions({0xBB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_TRUE(DebuggerReadsFlash()) << "not before the reset";
    fmc_->Reset();
    EXPECT_NE(Reg(kObStat) & kObStatSpc, 0u);
    EXPECT_FALSE(DebuggerReadsFlash());
    uint32_t value = 0;
    EXPECT_EQ(bus_.Read(kFlash, 4, value, BusMaster::Cpu), BusStatus::Ok);
    EXPECT_EQ(value, 0x11111111u) << "the CPU still runs from flash";
    EXPECT_EQ(Option(0), 0x44BB) << "option bytes stay readable";

    // Programming the unprotected value while protection is in force erases the main flash
    // immediately, before any reset. The debugger gets in again only after the reset, when there
    // is nothing left to read.
    RewriteOptions({kSpcUnprotected, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_EQ(fmc_->FlashBytes()[0], 0xFF);
    EXPECT_EQ(fmc_->FlashBytes()[kFlashSize - 1], 0xFF);
    fmc_->Reset();
    EXPECT_EQ(Reg(kObStat) & kObStatSpc, 0u);
    EXPECT_TRUE(DebuggerReadsFlash());
}

// An erased protection byte reads 0xFF, which is not the unprotected value. A rewrite that stops
// between erase and program therefore leaves the part protected from the next reset on.
TEST_F(ClassicOptionsTest, ErasedOptionBytesReadProtectAfterReset) {
    Unlock(kKey0);
    Unlock(kObKey);
    EraseOptions();
    fmc_->Reset();
    EXPECT_NE(Reg(kObStat) & kObStatSpc, 0u);
    EXPECT_FALSE(DebuggerReadsFlash());
}

TEST_F(ClassicOptionsTest, InjectedOptionFaults) {
    fmc_->Faults().optionWriteEnableNeverSet = true;
    Unlock(kKey0);
    Unlock(kObKey);
    EXPECT_EQ(Reg(kCtl0) & kCtlObWen, 0u);

    // Fault flags stay set until cleared, and with this one still on, RewriteOptions would stop at
    // its OBWEN check.
    fmc_->Faults().optionWriteEnableNeverSet = false;
    fmc_->Faults().optionProgramIgnored = true;
    RewriteOptions({0xCC});
    EXPECT_NE(Reg(kStat0) & kStatEndF, 0u) << "ends like a good write";
    // The erase worked and only the programming was dropped, so the half-word is still blank.
    EXPECT_EQ(Option(0), 0xFFFF);
}

TEST_F(ClassicOptionsTest, APageThatWillNotEraseKeepsItsBytesWithoutAnError) {
    std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0);
    // The address lies 16 bytes into the page, so a location inside the page is enough to select
    // it. The page at offset 1024 serves as the control that does erase.
    fmc_->Faults().pageWillNotErase = kFlash + 2048 + 16;
    Unlock(kKey0);
    for (const uint32_t page : {kFlash + 2048, kFlash + 1024}) {
        SetReg(kCtl0, kCtlPer);
        SetReg(kAddr0, page);
        SetReg(kCtl0, kCtlPer | kCtlStart);
        WaitIdle();
        EXPECT_EQ(Reg(kStat0), kStatEndF);
    }
    EXPECT_EQ(fmc_->FlashBytes()[2048], 0);
    EXPECT_EQ(fmc_->FlashBytes()[1024], 0xFF);
}

TEST_F(ClassicOptionsTest, ScenarioKeysSetFaultsAndOptionBytes) {
    // Numbers may be given plainly or as hex strings. The option bytes are the 16 raw bytes with
    // complements included: 0xBB is followed by 68 (0x44), and 254, 1 at index 8 clears WP bit 0,
    // giving 0xFFFFFFFE.
    const auto target = nlohmann::json::parse(R"({
        "flashFaults": {"stuckBusy": true, "pageWillNotErase": "0x08000400",
                        "optionProgramIgnored": true, "optionWriteEnableNeverSet": true,
                        "cellsWillNotProgram": {"at": "0x0800F000", "size": 4}},
        "optionBytes": ["0xBB", 68, 255, 0, 255, 0, 255, 0, 254, 1, 255, 0, 255, 0, 255, 0]})");
    ApplyClassicFmcScenario(target, *fmc_);
    EXPECT_TRUE(fmc_->Faults().stuckBusy);
    EXPECT_EQ(fmc_->Faults().pageWillNotErase, 0x08000400u);
    EXPECT_TRUE(fmc_->Faults().optionProgramIgnored);
    EXPECT_TRUE(fmc_->Faults().optionWriteEnableNeverSet);
    EXPECT_EQ(fmc_->Faults().cellsWillNotProgramAt, 0x0800F000u);
    EXPECT_EQ(fmc_->Faults().cellsWillNotProgramSize, 4u);
    EXPECT_TRUE(fmc_->ReadProtected());
    EXPECT_EQ(Reg(kWp), 0xFFFFFFFEu);

    // In order: a misspelt fault name, a number where a boolean belongs, a missing size, a
    // negative size, too few option bytes, and a value above 255. Applying and checking must both
    // reject each one.
    for (const char* bad : {R"({"flashFaults": {"stuckBusi": true}})", R"({"flashFaults": {"stuckBusy": 1}})",
                            R"({"flashFaults": {"cellsWillNotProgram": {"at": 0}}})",
                            R"({"flashFaults": {"cellsWillNotProgram": {"at": 0, "size": "-1"}}})",
                            R"({"optionBytes": [1, 2]})", R"({"optionBytes": [256, 0, 0, 0, 0, 0, 0, 0,
                                                            0, 0, 0, 0, 0, 0, 0, 0]})"}) {
        EXPECT_THROW(ApplyClassicFmcScenario(nlohmann::json::parse(bad), *fmc_), std::invalid_argument)
            << bad;
        EXPECT_THROW(CheckClassicFmcScenario(nlohmann::json::parse(bad)), std::invalid_argument) << bad;
    }
    EXPECT_NO_THROW(CheckClassicFmcScenario(target));
}

}  // namespace
}  // namespace qz::sim
