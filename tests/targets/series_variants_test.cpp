// Series variants of CPU control and identification against simulated chips of those series.
#include "targets/class_registry.h"
#include "targets/target_bus.h"
#include "tests/support/target_on_sim.h"

namespace qz::targets::test {
namespace {

class SeriesVariants : public TargetOnSim {
protected:
    // Takes the scenario text written for QZ3201C064 and puts the wanted part in its place. The
    // class is made by name through the registry, so the caller chooses which series code meets
    // which chip. The extra text is spliced into the scenario as a JSON member without outer
    // braces, as in the uid test below.
    void StartSeries(const std::string& part, const char* className, const std::string& extra = "") {
        std::string scenario = ChipScenario(extra);
        // The 10 is the length of the replaced name, not of the new one, so the 11 characters of
        // QZ3237R256E fit as well. If the scenario did not hold that name, find would give npos
        // and replace would throw.
        scenario.replace(scenario.find("QZ3201C064"), 10, part);
        Start(scenario);
        target_ = MCUClassRegistry::Instance().Create(className);
        ASSERT_TRUE(target_);
        ASSERT_EQ(target_->ConnectProbe(), 1);
        ASSERT_EQ(target_->DebugInit(), 1);
        ASSERT_EQ(target_->InitTarget(), 1);
        EXPECT_STREQ(target_->PartNumber.GetText(), part.c_str());
    }
    // Ends this part's simulator so that the next StartSeries begins afresh.
    void Restart() {
        // The target object goes before the simulator it is connected to. The closing SetUp leaves
        // the fixture as a test finds it, which also pairs with the TearDown that gtest runs after
        // the last Restart.
        TearDown();
        target_.reset();
        sim_.reset();
        SetUp();
    }
};

TEST_F(SeriesVariants, The3231TreatsACoreThatNeverHaltsAsHalted) {
    StartSeries("QZ3231C128", "QZ32MCU_3231", R"("faults": {"neverHalts": true})");
    EXPECT_EQ(target_->HaltCPU(), 1);
    EXPECT_EQ(target_->ResetAndHaltCPU(), 1);
    EXPECT_TRUE(texts_.empty());
}

TEST_F(SeriesVariants, The3231NamesAFailedResetRequestCode9) {
    StartSeries("QZ3231C128", "QZ32MCU_3231");
    sim::FaultRule rule;
    rule.kind = sim::FaultKind::Fault;
    // An access-port write to 0x0C carries the data of a memory write, so nth picks which memory
    // write fails. The rule goes in after StartSeries, so the writes of the connect cannot meet
    // it.
    rule.ap = true;
    rule.read = false;
    rule.address = 0x0C;
    rule.nth = 3;  // DHCSR, DEMCR, then AIRCR
    InjectTransferFault(rule);
    EXPECT_EQ(target_->ResetAndHaltCPU(), 0);
    EXPECT_EQ(LastText(), "halt error code :9");
}

TEST_F(SeriesVariants, The3215ReadsItsSramSizeWordAndFreezesTwoRegisters) {
    StartSeries("QZ3215R512", "QZ32MCU_3215");
    // Cleared so that the 192 below must come from ReadSRAMSize and not from the earlier start.
    target_->SRAMKB = 0;
    EXPECT_EQ(target_->ReadSRAMSize(), 1);
    EXPECT_EQ(target_->SRAMKB, 192);
    EXPECT_EQ(target_->FreezePeripherals(), 1);
    uint32_t control = 0;
    uint32_t control2 = 0;
    ASSERT_TRUE(ProbeBus().ReadWord(0xE0042004, control));
    ASSERT_TRUE(ProbeBus().ReadWord(0xE0042008, control2));
    EXPECT_EQ(control, 0x7u);
    EXPECT_EQ(control2, 0x1800u);
    EXPECT_EQ(target_->UnfreezePeripherals(), 1);
    ASSERT_TRUE(ProbeBus().ReadWord(0xE0042004, control));
    ASSERT_TRUE(ProbeBus().ReadWord(0xE0042008, control2));
    // The OR is zero only when both registers are zero.
    EXPECT_EQ(control | control2, 0u);
}

// The 3235 family keeps its freeze bits in a debug block whose clock (bit 22 of 0x40021018) the
// freeze opens; the unfreeze opens it only for the change and leaves it as it found it.
TEST_F(SeriesVariants, The3235FamilyFreezesBehindTheDebugClock) {
    constexpr uint32_t kClockEnable = 0x40021018;
    constexpr uint32_t kClockBit = 1u << 22;
    struct Case {
        const char* part;
        const char* className;
        uint32_t control;
    };
    for (const Case& c :
         {Case{"QZ3235C064", "QZ32MCU_3235", 0x40015804}, Case{"QZ3237R256E", "QZ32MCU_3237", 0x40015804},
          Case{"QZ3239R512", "QZ32MCU_3239", 0xE0044004}}) {
        SCOPED_TRACE(c.part);
        StartSeries(c.part, c.className);
        uint32_t control = 0;
        uint32_t clocks = 0;
        EXPECT_EQ(target_->FreezePeripherals(), 1);
        ASSERT_TRUE(ProbeBus().ReadWord(c.control, control));
        // The mask 0x307 covers bits 0 to 2, 8 and 9; other bits of the word are not judged.
        EXPECT_EQ(control & 0x307, 0x307u);
        ASSERT_TRUE(ProbeBus().ReadWord(kClockEnable, clocks));
        EXPECT_NE(clocks & kClockBit, 0u);

        // Closing the clock by hand makes the unfreeze open it itself, and gives it a closed state
        // to restore.
        ASSERT_TRUE(ProbeBus().WriteWord(kClockEnable, clocks & ~kClockBit));
        EXPECT_EQ(target_->UnfreezePeripherals(), 1);
        ASSERT_TRUE(ProbeBus().ReadWord(kClockEnable, clocks));
        EXPECT_EQ(clocks & kClockBit, 0u) << "closed again";
        // The test opens the clock again to look at the control word behind it.
        ASSERT_TRUE(ProbeBus().WriteWord(kClockEnable, clocks | kClockBit));
        ASSERT_TRUE(ProbeBus().ReadWord(c.control, control));
        EXPECT_EQ(control & 0x307, 0u);
        EXPECT_TRUE(texts_.empty());
        Restart();
    }
}

// Series that keep the unique id at 0x1FFFF7AC instead of the information block.
TEST_F(SeriesVariants, UniqueIdWhereTheSeriesKeepsIt) {
    for (const auto& [part, className] :
         {std::pair{"QZ3205C032", "QZ32MCU_3205"}, std::pair{"QZ3235C064", "QZ32MCU_3235"},
          std::pair{"QZ3237C128", "QZ32MCU_3237"}}) {
        SCOPED_TRACE(part);
        // The words lie in memory low byte first: 0x04030201 reads as 01 02 03 04, so the three
        // words give 01 to 0C in order.
        StartSeries(part, className, R"("uid": ["0x04030201", "0x08070605", "0x0C0B0A09"])");
        EXPECT_EQ(target_->UIDAddress, 0x1FFFF7ACu);
        EXPECT_EQ(target_->ReadUID(), 1);
        EXPECT_STREQ(target_->UIDText.GetText(), "01 02 03 04 05 06 07 08 09 0A 0B 0C");
        Restart();
    }
}

}  // namespace
}  // namespace qz::targets::test
