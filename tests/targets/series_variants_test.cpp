// Series variants of CPU control and identification against simulated chips of those series.
#include "targets/class_registry.h"
#include "targets/probe_access.h"
#include "tests/support/target_on_sim.h"

namespace qz::targets::test {
namespace {

class SeriesVariants : public TargetOnSim {
protected:
    void StartSeries(const std::string& part, const char* className, const std::string& extra = "") {
        std::string scenario = ChipScenario(extra);
        scenario.replace(scenario.find("QZ3201C064"), 10, part);
        Start(scenario);
        target_ = MCUClassRegistry::Instance().Create(className);
        ASSERT_TRUE(target_);
        ASSERT_EQ(target_->ConnectProbe(), 1);
        ASSERT_EQ(target_->DebugInit(), 1);
        ASSERT_EQ(target_->InitTarget(), 1);
        EXPECT_STREQ(target_->PartNumber.GetText(), part.c_str());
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
    target_->SRAMKB = 0;
    EXPECT_EQ(target_->ReadSRAMSize(), 1);
    EXPECT_EQ(target_->SRAMKB, 192);
    EXPECT_EQ(target_->FreezePeripherals(), 1);
    uint32_t control = 0;
    uint32_t control2 = 0;
    ASSERT_TRUE(ReadWord(0xE0042004, control));
    ASSERT_TRUE(ReadWord(0xE0042008, control2));
    EXPECT_EQ(control, 0x7u);
    EXPECT_EQ(control2, 0x1800u);
    EXPECT_EQ(target_->UnfreezePeripherals(), 1);
    ASSERT_TRUE(ReadWord(0xE0042004, control));
    ASSERT_TRUE(ReadWord(0xE0042008, control2));
    EXPECT_EQ(control | control2, 0u);
}

}  // namespace
}  // namespace qz::targets::test
