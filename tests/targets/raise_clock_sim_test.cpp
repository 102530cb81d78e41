// The clock raise before programming of the 3205 and 3225 series against the simulated clock
// unit. The chip table has no part of the 3225 series, so its object runs on a 3205 part, whose
// clock unit is the same.
#include "sim/chip/clock_unit.h"
#include "tests/support/series_sim_harness.h"

namespace qz::targets::testing {
namespace {

namespace clk = qz::sim::clockunit;

constexpr uint32_t kCfg0 = 0x40021004;
constexpr uint32_t kGpioACtl = 0x48000000;
constexpr uint32_t kGpioAPud = 0x4800000C;
constexpr uint32_t kPllSystemClock = 2;

struct ClockRow {
    const char* part;
    const char* className;
    uint32_t cfg0;       // CFG0 at the end
    uint32_t gpioACtl;   // port A's pin modes at the end
    uint32_t ahbEnable;  // 0x40021014 at the end
};
// 3205: the PLL multiplier and dividers, then the clock output on its pin; 3225 stops at the PLL.
constexpr ClockRow kRows[] = {
    {"QZ3205C032", "QZ32MCU_3205", 0x0C1C240A, 0x28020000, 0x00020014},
    {"QZ3205R256", "QZ32MCU_3205", 0x0C1C240A, 0x28020000, 0x00020014},
    {"QZ3205C032", "QZ32MCU_3225", 0x0828240A, 0x28000000, 0},
};

class RaiseClockSimTest : public SeriesByNameSimTest {};

TEST_F(RaiseClockSimTest, SystemClockRunsFromThePllAfterTheRaise) {
    for (const ClockRow& row : kRows) {
        SCOPED_TRACE(row.className);
        StartSeries(row.part, row.className);
        ASSERT_EQ(Chip().Clocks().SystemClockSource(), 0u);
        target_->RaiseTargetClock();
        EXPECT_EQ(Chip().Clocks().SystemClockSource(), kPllSystemClock);
        EXPECT_EQ(Word(kCfg0), row.cfg0);
        EXPECT_EQ(Word(0x40021000) & (clk::kCtlPllEn | clk::kCtlPllStb), clk::kCtlPllEn | clk::kCtlPllStb);
        EXPECT_EQ(Word(0x40021018) & 1u, 1u) << "alternate-function clock";
        EXPECT_EQ(Word(0x40021014), row.ahbEnable);
        EXPECT_EQ(Word(kGpioACtl), row.gpioACtl);
        EXPECT_EQ(Word(kGpioAPud), 0x24000000u);
        EXPECT_TRUE(messages_.empty());
        // Programming goes on at the raised clock.
        const std::vector<uint8_t> data(16, 0x3C);
        EXPECT_EQ(target_->ProgramDirect(data.data(), 16, 0x08000800), 1);
        TearDown();
    }
}

TEST_F(RaiseClockSimTest, ClockThatNeverSettlesEndsTheRaiseOnTheOldClock) {
    struct Fault {
        const char* name;
        bool oscillator;
        bool pllEnabled;  // the sequence got as far as the PLL enable
    };
    for (const char* className : {"QZ32MCU_3205", "QZ32MCU_3225"}) {
        for (const Fault f : {Fault{"oscillator", true, false}, Fault{"pll", false, true}}) {
            SCOPED_TRACE(::testing::Message() << className << " " << f.name);
            StartSeries("QZ3205C032", className);
            qz::sim::ClockUnitFaults& faults = Chip().Clocks().Faults();
            faults.oscillatorNeverStable = f.oscillator;
            faults.pllNeverLocks = !f.oscillator;
            target_->RaiseTargetClock();  // returns: every wait is bounded
            EXPECT_EQ(Chip().Clocks().SystemClockSource(), 0u);
            EXPECT_EQ((Word(0x40021000) & clk::kCtlPllEn) != 0, f.pllEnabled);
            EXPECT_EQ(Word(kCfg0) & 0x3u, 0u) << "no switch was asked for";
            EXPECT_EQ(Word(kGpioACtl), 0x28000000u) << "the pin stays as it was";
            TearDown();
        }
    }
}

}  // namespace
}  // namespace qz::targets::testing
