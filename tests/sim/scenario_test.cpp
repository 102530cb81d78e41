// The scenario format: what it accepts, what it refuses and what it keeps for later layers.
#include <gtest/gtest.h>

#include "sim/scenario/scenario.h"

namespace qz::sim {
namespace {

// Checks ParseScenario from both sides. Good scenarios are parsed and the resulting fields
// compared, including the defaults that differ by transport and the parts that are kept as plain
// JSON. Bad ones run through a table that asks only for a telling word in the error, not for its
// exact text. The tests of good input stop with the parser's message when it refuses, since the
// result can't be dereferenced then.
TEST(ScenarioTest, AProbeTakesItsDefaultsFromItsTransport) {
    std::string error;
    const auto s = ParseScenario(R"({"probes": [{"transport": "hid"}, {"transport": "bulk"}]})", &error);
    ASSERT_TRUE(s) << error;
    ASSERT_EQ(s->probes.size(), 2u);
    EXPECT_EQ(s->probes[0].productId, 0x068F);
    EXPECT_EQ(s->probes[0].inReportLength, 65);
    EXPECT_EQ(s->probes[1].productId, 0x0497);
    EXPECT_EQ(s->probes[1].vendorId, kDefaultProbeVendorId);
    EXPECT_EQ(s->probes[1].serial, "");
    EXPECT_TRUE(s->probes[1].target.is_null());
}

TEST(ScenarioTest, NumbersMayBeHexTextsOrIntegers) {
    std::string error;
    const auto s = ParseScenario(
        R"({"probes": [{"vid": "0x1209", "pid": 1175, "vendorStatusByCommand": {"0xD7": 3, "216": "0x04"}}]})",
        &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->probes[0].vendorId, 0x1209);
    EXPECT_EQ(s->probes[0].productId, 1175);
    // JSON object keys are always strings, so command numbers can only be given as texts, in hex
    // or in decimal: "0xD7" is found at 0xD7 and "216" at 0xD8.
    EXPECT_EQ(s->probes[0].vendorStatusByCommand.at(0xD7), 3);
    EXPECT_EQ(s->probes[0].vendorStatusByCommand.at(0xD8), 4);
}

// The parser does not judge what "chip" or "wire" mean; both stay readable as JSON under target.
// The bootloader key is likewise accepted and reached through raw, whereas a misspelt key inside
// faults is refused, as the clamFails row below shows.
TEST(ScenarioTest, TheTargetAndUnknownProbeKeysAreKeptForLaterLayers) {
    std::string error;
    const auto s = ParseScenario(
        R"({"probes": [{"serial": "A", "target": {"chip": "x", "wire": "swd"}, "bootloader": {"version": 3}}]})",
        &error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(s->probes[0].target["chip"], "x");
    EXPECT_EQ(s->probes[0].raw["bootloader"]["version"], 3);
}

TEST(ScenarioTest, FaultsAreParsed) {
    std::string error;
    const auto s = ParseScenario(R"({"bus": {"libusbInitFails": true}, "probes": [{"faults": {
        "claimFails": true,
        "replyDelays": [{"command": "0xD6", "nth": 2, "emptyReads": 50, "emptyAs": "nothing"}],
        "readOutcomes": [{"read": 4, "outcome": "overflow"}],
        "leaveBus": {"afterRequests": 3, "returnAs": {"transport": "hid", "serial": "BOOT"}}}}]})",
                                 &error);
    ASSERT_TRUE(s) << error;
    EXPECT_TRUE(s->bus.libusbInitFails);
    const ProbeFaults& f = s->probes[0].faults;
    EXPECT_TRUE(f.claimFails);
    // Stops the test here if the list has another length, because indexing an empty one below
    // would be undefined.
    ASSERT_EQ(f.replyDelays.size(), 1u);
    EXPECT_EQ(f.replyDelays[0].command, 0xD6);
    EXPECT_EQ(f.replyDelays[0].nth, 2u);
    // emptyAs yields the same ReadOutcome type as the outcome key of readOutcomes.
    EXPECT_EQ(f.replyDelays[0].emptyAs, ReadOutcome::Nothing);
    EXPECT_EQ(f.readOutcomes[0].outcome, ReadOutcome::Overflow);
    // Both links are optional, so they are tested before the lines below follow them. returnAs
    // describes a probe with the same keys as an entry of probes.
    ASSERT_TRUE(f.leaveBus && f.leaveBus->returnAs);
    EXPECT_EQ(f.leaveBus->returnAs->serial, "BOOT");
    EXPECT_EQ(f.leaveBus->returnAs->transport, ProbeTransport::Hid);
}

struct BadCase {
    const char* json;
    // Text that must occur somewhere in the error. It is usually the offending key, so the wording
    // around it may change; broken JSON has no key to name, so its row looks for "parse".
    const char* mentions;
};

class BadScenarioTest : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadScenarioTest, IsRefusedWithAMessageNamingTheKey) {
    std::string error;
    EXPECT_FALSE(ParseScenario(GetParam().json, &error));
    EXPECT_NE(error.find(GetParam().mentions), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BadScenarioTest,
    ::testing::Values(
        BadCase{"{", "parse"}, BadCase{R"({"probes": {}})", "probes"},
        BadCase{R"({"probes": [{"transport": "usb"}]})", "transport"},
        BadCase{R"({"probes": [{"vid": "0x10000"}]})", "vid"}, BadCase{R"({"probes": [{"pid": -1}]})", "pid"},
        BadCase{R"({"probes": [{"pid": "12ab"}]})", "pid"},
        BadCase{R"({"probes": [{"faults": {"clamFails": true}}]})", "clamFails"},
        BadCase{R"({"probes": [{"faults": {"readOutcomes": [{"read": 1, "outcome": "maybe"}]}}]})",
                "outcome"},
        BadCase{R"({"probes": [{"serial": "caf\u00e9"}]})", "serial"},
        BadCase{R"({"probes": [{"target": 3}]})", "target"},
        BadCase{R"({"bus": {"libusbInitFails": 1}})", "libusbInitFails"},
        BadCase{R"({"probes": [{"faults": {"leaveBus": {"returnAs": {"transport": 1}}}}]})", "returnAs"},
        // What a bootloader's image comes back as is checked before anything runs.
        BadCase{R"({"probes": [{"pid": "0x048A", "bootloader": {"runsAs": {"pid": "0x10000"}}}]})",
                "runsAs"}));

}  // namespace
}  // namespace qz::sim
