/*
 * Checks the TAP state machine alone and then whole chains of simulated devices. The walks feed
 * TMS values to NextTapState and compare the state after each clock. The chain tests use the
 * driver's scans, in which device 0 is nearest the output, so its bits come out first and the bits
 * shifted in first end up in it. They start from a reset, which selects IDCODE, or bypass for a
 * device without one.
 */
#include "sim/wire/jtag_tap.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/sim/jtag_driver.h"

namespace qz::sim {
namespace {

using S = TapState;

// `tms` and `states` run in parallel and must have the same length, since the test indexes both
// with one counter.
struct Walk {
    const char* name;
    S from;
    std::vector<int> tms;
    std::vector<S> states;  // after each clock
};

class TapStateWalks : public ::testing::TestWithParam<Walk> {};

TEST_P(TapStateWalks, FollowTheStandardStateDiagram) {
    const Walk& w = GetParam();
    S state = w.from;
    for (size_t i = 0; i < w.tms.size(); ++i) {
        // The walk goes on from the computed state, so after one wrong transition the later clocks
        // are likely to fail too; the first failure is the one to look at.
        state = NextTapState(state, w.tms[i] != 0);
        EXPECT_EQ(state, w.states[i]) << "after clock " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Diagram, TapStateWalks,
    ::testing::Values(
        Walk{"ResetHolds", S::TestLogicReset, {1, 0, 0}, {S::TestLogicReset, S::RunTestIdle, S::RunTestIdle}},
        Walk{"DrColumn",
             S::RunTestIdle,
             {1, 0, 0, 1, 0, 1, 0, 1, 1, 0},
             {S::SelectDrScan, S::CaptureDr, S::ShiftDr, S::Exit1Dr, S::PauseDr, S::Exit2Dr, S::ShiftDr,
              S::Exit1Dr, S::UpdateDr, S::RunTestIdle}},
        Walk{"IrColumn",
             S::RunTestIdle,
             {1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1},
             {S::SelectDrScan, S::SelectIrScan, S::CaptureIr, S::ShiftIr, S::Exit1Ir, S::PauseIr, S::Exit2Ir,
              S::ShiftIr, S::Exit1Ir, S::UpdateIr, S::SelectDrScan}},
        Walk{"CaptureStraightToExit", S::SelectDrScan, {0, 1, 1}, {S::CaptureDr, S::Exit1Dr, S::UpdateDr}},
        Walk{"FiveOnesResetFromAnywhere",
             S::PauseIr,
             {1, 1, 1, 1, 1},
             {S::Exit2Ir, S::UpdateIr, S::SelectDrScan, S::SelectIrScan, S::TestLogicReset}},
        Walk{"UpdateToNextScan",
             S::UpdateIr,
             {1, 1, 1},
             {S::SelectDrScan, S::SelectIrScan, S::TestLogicReset}}),
    [](const ::testing::TestParamInfo<Walk>& info) { return std::string(info.param.name); });

JtagChain TwoDevices() {
    JtagChain chain;
    // The arguments are the instruction length, the IDCODE and the instruction that selects it,
    // which differs between the two devices.
    chain.Add(std::make_shared<IdcodeDevice>(4, 0x4BA00477, 0xE));
    chain.Add(std::make_shared<IdcodeDevice>(5, 0x1000563D, 0x01));
    return chain;
}

TEST(JtagChainTest, ResetSelectsIdcodeAndDeviceZeroShiftsOutFirst) {
    JtagChain chain = TwoDevices();
    test::ResetToIdle(chain);
    // The scan is exactly two IDCODEs long, so device 0 fills the low 32 bits and device 1 the
    // high ones, and the ones shifted in do not come out.
    EXPECT_EQ(test::ScanDr(chain, ~uint64_t{0}, 64), 0x1000563D4BA00477ull);
}

TEST(JtagChainTest, IrCaptureShowsEachDevicesLengthAndLowBits01) {
    JtagChain chain = TwoDevices();
    test::ResetToIdle(chain);
    // 0001 from device 0, then 00001 from device 1, then the ones shifted in.
    EXPECT_EQ(test::ScanIr(chain, ~uint64_t{0}, 16), 0xFE11u);
    // The 16 ones overfill the 4 + 5 register bits, so both instructions end up as all ones, which
    // is BYPASS.
    EXPECT_EQ(chain.Instruction(0), 0xFu);
    EXPECT_EQ(chain.Instruction(1), 0x1Fu);
}

TEST(JtagChainTest, BypassIsOneBitPerDeviceCapturingZero) {
    JtagChain chain = TwoDevices();
    test::ResetToIdle(chain);
    // Nine ones fill both registers exactly.
    test::ScanIr(chain, ~uint64_t{0}, 9);
    // Zeros flush the chain; the first one shifted in appears after one bit per device.
    const uint64_t out = test::ScanDr(chain, 0xFFFFFFFFull << 8, 40);
    // Ten zeros come out: two captured by the bypass bits and the eight sent first. The first one,
    // sent at bit 8, appears two bits later at bit 10.
    EXPECT_EQ(out & 0x3FF, 0u);
    EXPECT_EQ((out >> 10) & 1, 1u);
}

TEST(JtagChainTest, BypassOnlyDeviceGivesOneZeroBitAtReset) {
    JtagChain chain;
    // An IDCODE of zero makes a device without that register.
    chain.Add(std::make_shared<IdcodeDevice>(3, 0));
    chain.Add(std::make_shared<IdcodeDevice>(4, 0x4BA00477, 0xE));
    test::ResetToIdle(chain);
    // Bit 0 from the bypass-only device 0, then the IDCODE of device 1.
    EXPECT_EQ(test::ScanDr(chain, 0, 33), uint64_t{0x4BA00477} << 1);
}

TEST(JtagChainTest, UpdateIrTakesTheShiftedInstructionPerDevice) {
    JtagChain chain = TwoDevices();
    test::ResetToIdle(chain);
    // The low four bits go to device 0 and the next five to device 1.
    test::ScanIr(chain, 0x0F | (0x01 << 4), 9);  // device 0 BYPASS, device 1 IDCODE
    // The bypass bit of device 0 puts one zero ahead of the IDCODE, hence 33 clocks and the shift
    // by one.
    EXPECT_EQ(test::ScanDr(chain, 0, 33), uint64_t{0x1000563D} << 1);
}

TEST(JtagChainTest, StuckTdoReadsTheStuckLevel) {
    JtagChain chain = TwoDevices();
    // The stuck level replaces what the devices shift out, so the scan that would give two IDCODEs
    // reads as zero.
    chain.SetTdoStuck(false);
    test::ResetToIdle(chain);
    EXPECT_EQ(test::ScanDr(chain, ~uint64_t{0}, 64), 0u);
}

}  // namespace
}  // namespace qz::sim
