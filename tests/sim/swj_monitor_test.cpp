/*
 * Clocks bit sequences into the line monitor and checks which protocol it ends in and whether SWD
 * packets may follow. The builder functions compose the streams a host would send, Feed() plays
 * them one bit per clock, and a table runs them from different start states. State() and
 * SwdActive() are separate results: a line can be in SWD state and still wait for a line reset
 * with its idle cycles. The tests after the table cover that reset, stray bits, other select codes
 * and packed bytes.
 */
#include "sim/wire/swj_monitor.h"

#include <gtest/gtest.h>

#include "tests/sim/bit_stream.h"

namespace qz::sim {
namespace {

using test::BitStream;

// One clock per bit, in stream order. The monitor keeps its state between calls, so a test can
// feed a sequence in parts.
void Feed(SwjMonitor& line, const BitStream& stream) {
    for (uint8_t bit : stream.Bits()) {
        line.Clock(bit != 0);
    }
}

// The host's dormant wake-up: 8 ones, JTAG-to-dormant and one more one, 8 ones, the selection
// alert, 4 zero cycles and the SWD activation code.
const std::vector<uint8_t> kWakeupBytes = {0xFF, 0xBA, 0xBB, 0xBB, 0xB3, 0xFF, 0x92, 0xF3,
                                           0x09, 0x62, 0x95, 0x2D, 0x85, 0x86, 0xE9, 0xAF,
                                           0xDD, 0xE3, 0xA2, 0x0E, 0xBC, 0x19, 0xA0, 0x01};

// 51 ones are one more than a line reset needs. The second run is the reset in the new protocol,
// and the zeros after it supply the idle cycles, so SWD is active at the end.
BitStream JtagToSwd(uint16_t select = kJtagToSwdSelect) {
    BitStream s;
    s.Ones(51).Value(select, 16).Ones(51).Zeros(8);
    return s;
}
BitStream SwdToJtag() {
    BitStream s;
    s.Ones(51).Value(kSwdToJtagSelect, 16).Ones(51);
    return s;
}
BitStream DormantWakeup() {
    BitStream s;
    // 188 bits are 8 + 31 + 1 + 8 + 128 + 4 + 8, so the last four bits of the 24 bytes are not
    // sent.
    s.Ones(51).Bytes(kWakeupBytes, 188).Ones(51).Zeros(8);
    return s;
}
// The same length and framing as the real wake-up but without the alert, to show that the ones and
// the clock count alone do not wake a dormant port.
BitStream DormantWakeupAllZeros() {
    BitStream s;
    s.Ones(51).Zeros(188).Ones(51).Zeros(8);
    return s;
}
BitStream SwdToDormant() {
    BitStream s;
    s.Ones(51).Value(kSwdToDormantSelect, 16);
    return s;
}
// Five ones bring a JTAG state machine to its reset state from anywhere, and the 31-bit code
// follows from there.
BitStream JtagToDormant() {
    BitStream s;
    s.Ones(5).Value(kJtagToDormantSelect, 31);
    return s;
}
BitStream WakeToJtag() {
    BitStream s;
    s.Ones(8).Value(kSelectionAlertLow, 64).Value(kSelectionAlertHigh, 64).Zeros(4).Value(kActivateJtag, 8);
    return s;
}
// One short of the 50 ones that make a reset, so the correct select code after it must be ignored.
BitStream ShortRunJtagToSwd() {
    BitStream s;
    s.Ones(49).Value(kJtagToSwdSelect, 16).Ones(51).Zeros(8);
    return s;
}

// The stream is held as a plain function pointer and built when the case runs.
struct SwitchCase {
    const char* name;
    LinkState start;
    BitStream (*sequence)();
    LinkState end;
    bool swdActive;
};

class SwitchingSequences : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchingSequences, LeaveTheLineInTheStandardState) {
    const SwitchCase& c = GetParam();
    SwjMonitor line(c.start);
    Feed(line, c.sequence());
    EXPECT_EQ(line.State(), c.end);
    EXPECT_EQ(line.SwdActive(), c.swdActive);
}

// A function pointer does not carry default arguments, so the table needs this version without
// parameters.
BitStream JtagToSwdDefault() {
    return JtagToSwd();
}

// Beside each working switch stand starts where the same bits must do nothing: a select code
// counts just in the protocol it leaves, and a dormant line reacts to none of them. The full
// wake-up works from all three states because it contains the JTAG-to-dormant code and ends in a
// line reset.
INSTANTIATE_TEST_SUITE_P(
    AllStartStates, SwitchingSequences,
    ::testing::Values(
        SwitchCase{"JtagToSwdFromJtag", LinkState::Jtag, JtagToSwdDefault, LinkState::Swd, true},
        SwitchCase{"JtagToSwdFromSwd", LinkState::Swd, JtagToSwdDefault, LinkState::Swd, true},
        SwitchCase{"JtagToSwdFromDormant", LinkState::Dormant, JtagToSwdDefault, LinkState::Dormant, false},
        SwitchCase{"SwdToJtagFromSwd", LinkState::Swd, SwdToJtag, LinkState::Jtag, false},
        SwitchCase{"SwdToJtagFromJtag", LinkState::Jtag, SwdToJtag, LinkState::Jtag, false},
        SwitchCase{"SwdToJtagFromDormant", LinkState::Dormant, SwdToJtag, LinkState::Dormant, false},
        SwitchCase{"WakeupFromJtag", LinkState::Jtag, DormantWakeup, LinkState::Swd, true},
        SwitchCase{"WakeupFromSwd", LinkState::Swd, DormantWakeup, LinkState::Swd, true},
        SwitchCase{"WakeupFromDormant", LinkState::Dormant, DormantWakeup, LinkState::Swd, true},
        SwitchCase{"ZeroWakeupFromDormant", LinkState::Dormant, DormantWakeupAllZeros, LinkState::Dormant,
                   false},
        SwitchCase{"SwdToDormant", LinkState::Swd, SwdToDormant, LinkState::Dormant, false},
        SwitchCase{"SwdToDormantFromJtag", LinkState::Jtag, SwdToDormant, LinkState::Jtag, false},
        SwitchCase{"JtagToDormant", LinkState::Jtag, JtagToDormant, LinkState::Dormant, false},
        SwitchCase{"JtagToDormantFromSwd", LinkState::Swd, JtagToDormant, LinkState::Swd, false},
        SwitchCase{"WakeToJtag", LinkState::Dormant, WakeToJtag, LinkState::Jtag, false},
        SwitchCase{"RunOf49IsNoReset", LinkState::Jtag, ShortRunJtagToSwd, LinkState::Jtag, false}),
    [](const ::testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

TEST(SwjMonitorTest, LineResetNeedsTwoIdleCyclesBeforeAPacket) {
    SwjMonitor line(LinkState::Swd);
    // 50 ones are exactly enough, but with a single zero the line is not ready; the second zero
    // makes it so.
    Feed(line, BitStream().Ones(50).Zeros(1));
    EXPECT_FALSE(line.SwdActive());
    line.Clock(false);
    EXPECT_TRUE(line.SwdActive());
}

TEST(SwjMonitorTest, StrayBitsLockSwdOutUntilTheNextLineReset) {
    SwjMonitor line(LinkState::Swd);
    Feed(line, JtagToSwd());
    ASSERT_TRUE(line.SwdActive());
    // A one outside a packet, followed by zeros, is not taken as idle. The line then stays locked
    // out until a full reset, however many zeros follow.
    line.Clock(true);
    line.Clock(false);
    line.Clock(false);
    EXPECT_FALSE(line.SwdActive());
    Feed(line, BitStream().Ones(50).Zeros(2));
    EXPECT_TRUE(line.SwdActive());
}

TEST(SwjMonitorTest, OlderSelectCodesWorkOnlyWhenThePortKnowsThem) {
    SwjMonitor standard(LinkState::Jtag);
    // The first list holds the codes for JTAG to SWD, the second those for SWD to JTAG. The
    // standard code is listed along with the older one.
    SwjMonitor older(LinkState::Jtag, SwjMonitor::Codes{{kJtagToSwdSelect, 0xEDB6}, {kSwdToJtagSelect}});
    Feed(standard, JtagToSwd(0xEDB6));
    Feed(older, JtagToSwd(0xEDB6));
    EXPECT_EQ(standard.State(), LinkState::Jtag);
    EXPECT_TRUE(older.SwdActive());
}

TEST(SwjMonitorTest, ClockBitsTakesBytesFirstBitFirst) {
    SwjMonitor line(LinkState::Jtag);
    const std::vector<uint8_t> ones(7, 0xFF);
    line.ClockBits(ones, 51);
    // Low byte first and lowest bit first, 0x9E 0xE7 is the select value 0xE79E.
    line.ClockBits(std::vector<uint8_t>{0x9E, 0xE7}, 16);
    line.ClockBits(ones, 51);
    line.ClockBits(std::vector<uint8_t>{0x00}, 8);
    EXPECT_TRUE(line.SwdActive());
    // Of the two runs of 51 ones just one counts as a line reset, since the first came while the
    // line was still in JTAG state.
    EXPECT_EQ(line.LineResets(), 1u);
}

}  // namespace
}  // namespace qz::sim
