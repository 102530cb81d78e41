// Raw CMSIS-DAP packets against the probe firmware and the debug port, answered as a probe
// running the reference firmware answers on hardware: faults collected by RDBUFF report
// FAULT with no data word, the last write is checked, sticky flags fault all but the DP's
// own identification, status and ABORT, and the commands the probe advertises all answer.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sim/firmware/dap_commands.h"
#include "tests/sim/dap_fixture.h"

namespace qz::sim {
namespace {

using test::Bytes;
using test::Cat;
using test::DapFixture;
using test::Le;

enum class Setup : uint8_t { SwdPowered, SwdUnpowered, JtagPowered };

struct Step {
    Bytes request;
    Bytes reply;
};

struct AnswerCase {
    AnswerCase(const char* n, Setup s, std::vector<Step> st, std::optional<FaultRule> f = std::nullopt)
        : name(n), setup(s), steps(std::move(st)), fault(f) {}
    const char* name;
    Setup setup;
    std::vector<Step> steps;
    std::optional<FaultRule> fault;  // armed once the link is set up
};

constexpr uint32_t kBusError = 0x60000000;
constexpr uint32_t kDpidr = 0x2BA01477;

TargetConfig Chip(LinkState start) {
    TargetConfig c;
    c.startState = start;
    c.memory = {{RegionKind::Ram, 0x20000000, 0x2000, 0}, {RegionKind::BusError, kBusError, 0x400, 0}};
    return c;
}

void Prepare(DapFixture& f, Setup setup) {
    const Bytes powerUp = Cat({0x05, 0x00, 0x01, 0x04}, Le(0x50000000));
    if (setup == Setup::JtagPowered) {
        ASSERT_EQ(f.Send({0x02, 0x02}), (Bytes{0x02, 0x02}));
        f.Send({0x14, 0x02, 0x46, 0xFF, 0x01, 0xFF});  // Test-Logic-Reset, then Run-Test/Idle
        ASSERT_EQ(f.Send({0x15, 0x01, 4}), (Bytes{0x15, 0x00}));
        ASSERT_EQ(f.Send(powerUp), (Bytes{0x05, 0x01, 0x01}));
        return;
    }
    ASSERT_EQ(f.Send({0x02, 0x01}), (Bytes{0x02, 0x01}));
    f.Send({0x12, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
    f.Send({0x12, 16, 0x9E, 0xE7});
    f.Send({0x12, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07});
    f.Send({0x12, 8, 0x00});
    if (setup == Setup::SwdPowered) {
        ASSERT_EQ(f.Send(powerUp), (Bytes{0x05, 0x01, 0x01}));
    }
}

class HardwareAnswers : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(HardwareAnswers, PacketsGetTheAnswersOfHardware) {
    const AnswerCase& c = GetParam();
    DapFixture f(Chip(c.setup == Setup::JtagPowered ? LinkState::Jtag : LinkState::Swd));
    Prepare(f, c.setup);
    if (c.fault) {
        f.Target().Port().Faults().Add(*c.fault);
    }
    for (size_t i = 0; i < c.steps.size(); ++i) {
        EXPECT_EQ(f.Send(c.steps[i].request), c.steps[i].reply) << "step " << i;
    }
}

const Bytes kTarBusError = Cat({0x05}, Le(kBusError));
const Bytes kReadCtrlStat = {0x05, 0x00, 0x01, 0x06};

INSTANTIATE_TEST_SUITE_P(
    Packets, HardwareAnswers,
    ::testing::Values(
        // The posted DRW read is collected with RDBUFF, which faults: no data word.
        AnswerCase{"PostedReadOfABusError",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x02}, kTarBusError, {0x0F}), {0x05, 0x01, 0x04}},
                    {kReadCtrlStat, Cat({0x05, 0x01, 0x01}, Le(0xF0000020))}}},
        AnswerCase{"OneWordBlockReadOfABusError",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x01}, kTarBusError), {0x05, 0x01, 0x01}},
                    {{0x06, 0x00, 0x01, 0x00, 0x0F}, {0x06, 0x00, 0x00, 0x04}}}},
        // The RDBUFF read after the last write reports the write's bus error.
        AnswerCase{"LastWriteToABusError",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x02}, kTarBusError, {0x0D}, Le(0x12345678)), {0x05, 0x02, 0x04}}}},
        AnswerCase{"BlockWriteToABusError",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x01}, kTarBusError), {0x05, 0x01, 0x01}},
                    {Cat({0x06, 0x00, 0x01, 0x00, 0x0D}, Le(1)), {0x06, 0x01, 0x00, 0x04}}}},
        AnswerCase{"OddAddressHalfWordRead",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x03, 0x01}, Le(0x23000001), {0x05}, Le(0x20000001), {0x0F}),
                     {0x05, 0x02, 0x04}}}},
        AnswerCase{"ApReadBeforePowerUp",
                   Setup::SwdUnpowered,
                   {{{0x05, 0x00, 0x01, 0x03}, {0x05, 0x00, 0x04}},
                    {kReadCtrlStat, Cat({0x05, 0x01, 0x01}, Le(0x00000020))}}},
        // With overrun detection a WAIT sets STICKYORUN: the retry faults.
        AnswerCase{"StickyOverrunAfterAWait",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x02, 0x04}, Le(0x50000001), {0x03}), {0x05, 0x01, 0x04}},
                    {kReadCtrlStat, Cat({0x05, 0x01, 0x01}, Le(0xF0000003))}},
                   FaultRule{FaultKind::Wait, 1, 1, true, true, std::nullopt}},
        AnswerCase{"OnlyIdentificationStatusAndAbortWhileSticky",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x02}, kTarBusError, {0x0F}), {0x05, 0x01, 0x04}},
                    {{0x05, 0x00, 0x01, 0x0E}, {0x05, 0x00, 0x04}},  // RDBUFF
                    {{0x05, 0x00, 0x01, 0x0A}, {0x05, 0x00, 0x04}},  // RESEND
                    {Cat({0x05, 0x00, 0x01, 0x08}, Le(0)), {0x05, 0x00, 0x04}},
                    {Cat({0x05, 0x00, 0x01, 0x04}, Le(0x50000000)), {0x05, 0x00, 0x04}},
                    {{0x05, 0x00, 0x02, 0x02, 0x06}, Cat({0x05, 0x02, 0x01}, Le(kDpidr), Le(0xF0000020))},
                    {Cat({0x08, 0x00}, Le(0x1E)), {0x08, 0x00}},
                    {{0x05, 0x00, 0x01, 0x0E}, Cat({0x05, 0x01, 0x01}, Le(0))}}},
        // The reference posts the AP read once, then compares each following read's data:
        // two DRW reads for one comparison, TAR moves two words.
        AnswerCase{"ValueMatchApReadPostsOneReadFirst",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x04, 0x01}, Le(0x23000012), {0x05}, Le(0x20000000), {0x20},
                         Le(0xFFFFFFFF), {0x1F}, Le(0)),
                     {0x05, 0x04, 0x01}},
                    {{0x05, 0x00, 0x01, 0x07}, Cat({0x05, 0x01, 0x01}, Le(0x20000008))}}},
        AnswerCase{"MatchMaskStartsAtZero",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x01, 0x12}, Le(0)), {0x05, 0x01, 0x01}},
                    {Cat({0x05, 0x00, 0x01, 0x12}, Le(kDpidr)), {0x05, 0x00, 0x11}}}},
        AnswerCase{"LastWriteStillInProgress",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x01, 0x01}, Le(0x23000012)), {0x05, 0x01, 0x02}}},
                   FaultRule{FaultKind::Wait, 1, 0, false, true, kDpRdbuff}},
        // JTAG has no FAULT acknowledge: the error shows in CTRL/STAT; the last write is still
        // followed by an RDBUFF scan, which waits here.
        AnswerCase{"JtagLastWriteToABusErrorShowsInCtrlStat",
                   Setup::JtagPowered,
                   {{Cat({0x05, 0x00, 0x02}, kTarBusError, {0x0D}, Le(1)), {0x05, 0x02, 0x01}},
                    {kReadCtrlStat, Cat({0x05, 0x01, 0x01}, Le(0xF0000020))}}},
        AnswerCase{"JtagLastWriteStillInProgress",
                   Setup::JtagPowered,
                   {{Cat({0x05, 0x00, 0x01, 0x01}, Le(0x23000012)), {0x05, 0x01, 0x02}}},
                   FaultRule{FaultKind::Wait, 1, 0, false, std::nullopt, std::nullopt}},
        AnswerCase{
            "JtagCtrlStatShowsReadOk",
            Setup::JtagPowered,
            {{Cat({0x05, 0x00, 0x02}, Cat({0x05}, Le(0x20000000)), {0x0F}), Cat({0x05, 0x02, 0x01}, Le(0))},
             {kReadCtrlStat, Cat({0x05, 0x01, 0x01}, Le(0xF0000040))}}},
        AnswerCase{"DlcrReadsItsResetValue",
                   Setup::SwdPowered,
                   {{Cat({0x05, 0x00, 0x03, 0x08}, Le(1), {0x06, 0x08}, Le(0)),
                     Cat({0x05, 0x03, 0x01}, Le(0x00000040))}}},
        AnswerCase{
            "DelayAndResetTarget",
            Setup::SwdPowered,
            {{{0x09, 0x10, 0x00}, {0x09, 0x00}}, {{0x09, 0x10}, {0x09, 0xFF}}, {{0x0A}, {0x0A, 0x00, 0x00}}}},
        // Output bits reach the line (here a line reset and two idle cycles); nothing drives
        // SWDIO during input cycles.
        AnswerCase{"SwdSequence",
                   Setup::SwdPowered,
                   {{{0x1D, 0x02, 0x33, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x02, 0x00}, {0x1D, 0x00}},
                    {{0x05, 0x00, 0x01, 0x02}, Cat({0x05, 0x01, 0x01}, Le(kDpidr))},
                    {{0x1D, 0x01, 0x10, 0xFF}, {0x1D, 0xFF}},
                    {{0x1D, 0x02, 0x84, 0x8C}, {0x1D, 0x00, 0x0F, 0xFF, 0x0F}},
                    {{0x05, 0x00, 0x01, 0x02}, {0x05, 0x00, 0x07}}}}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::sim
