// Chips changed behind an open probe between connections: the probe's sequence of targets, one
// per DAP_Connect, each a fresh chip, no chip at all, and the last one staying.
#include <gtest/gtest.h>

#include "tests/support/probe_test_support.h"

namespace qz::probe::testing {
namespace {

// Steps an open simulated probe from chip to chip and checks what the probe library finds after
// each change: the debug ports listed, the RAM contents and the unique id. The scenario text goes
// into a SimFixture, which has to exist before OpenProbe. Each Connect call then moves on one
// entry until the last, and the debug setup runs again before memory is read. The last test only
// parses a scenario.
std::string Chip(const char* dpidr) {
    return std::string(
               R"({"memory": [{"kind": "ram", "base": "0x20000000", "size": "0x1000"}], "dp": {"dpidr": ")") +
           dpidr + R"("}})";
}

class TargetSwapTest : public ProbeLibraryTest {
protected:
    void TearDown() override {
        HIDDev_Close();
        ProbeLibraryTest::TearDown();
    }
    // Connects the wire (one DAP_Connect) and lists the debug ports found.
    std::vector<uint32_t> Connect() {
        EXPECT_EQ(HIDDev_DAP_Configure(1, 4000000), 0u);
        uint32_t ids[256] = {};
        int32_t count = 0;
        // A failed listing and an empty one both give an empty vector, so callers cannot tell them
        // apart.
        if (HIDDev_DAP_List(ids, &count) != 0u)
            return {};
        return std::vector<uint32_t>(ids, ids + std::max(count, 0));
    }
};

TEST_F(TargetSwapTest, EachConnectionMeetsTheNextChipOfTheSequence) {
    SimFixture sim(ScenarioOf(
        {Probe("hid", "S1",
               R"("targetSequence": [null, )" + Chip("0x2BA01477") + ", " + Chip("0x0BC11477") + "]")}));
    OpenProbe("S1");
    EXPECT_TRUE(Connect().empty()) << "no chip at the first connection";
    EXPECT_EQ(Connect(), (std::vector<uint32_t>{0x2BA01477}));
    ASSERT_EQ(QZDAP_DebugInit(0), 0u);
    ASSERT_EQ(QZDAP_SelectAP(0), 0u);
    ASSERT_EQ(QZDAP_InitAP(), 0u);
    // Leaves a mark in this chip's RAM; the read after the next swap must not find it.
    ASSERT_EQ(QZDAP_WriteD32(0x20000000, 0x12345678), 0u);

    EXPECT_EQ(Connect(), (std::vector<uint32_t>{0x0BC11477}));
    ASSERT_EQ(QZDAP_DebugInit(0), 0u);
    ASSERT_EQ(QZDAP_SelectAP(0), 0u);
    ASSERT_EQ(QZDAP_InitAP(), 0u);
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_ReadD32(0x20000000, &value), 0u);
    EXPECT_NE(value, 0x12345678u) << "another chip, not the last one's memory";
    // Fourth connection on a three-entry sequence: it does not wrap round to the null entry.
    EXPECT_EQ(Connect(), (std::vector<uint32_t>{0x0BC11477})) << "the last chip stays";
}

TEST_F(TargetSwapTest, PartsWithTheirCoresAreBuiltAnewAtEachSwap) {
    const std::string a = R"({"part": "QZ3201C064", "uid": [1, 2, 3]})";
    const std::string b = R"({"part": "QZ3201R512", "uid": [4, 5, 6]})";
    SimFixture sim(
        ScenarioOf({Probe("bulk", "S2", R"("targetSequence": [)" + a + ", " + a + ", " + b + "]")}));
    OpenProbe("S2");
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Connect().size(), 1u);
        ASSERT_EQ(QZDAP_DebugInit(0), 0u);
        ASSERT_EQ(QZDAP_SelectAP(0), 0u);
        ASSERT_EQ(QZDAP_InitAP(), 0u);
        uint32_t uid = 0;
        ASSERT_EQ(QZDAP_ReadD32(0x1FFFF7E8, &uid), 0u);
        // The word read is the first of the uid list: rounds 0 and 1 meet part a and give 1, round
        // 2 meets part b and gives 4.
        EXPECT_EQ(uid, i < 2 ? 1u : 4u) << "the chip's unique id";
    }
}

TEST(TargetSequenceScenario, ABadEntryFailsTheScenarioNamingIt) {
    std::string error;
    const auto scenario = qz::sim::ParseScenario(
        ScenarioOf({Probe("hid", "S1", R"("targetSequence": [null, {"memory": 5}])")}), &error);
    EXPECT_FALSE(scenario.has_value());
    // The null at index 0 is a valid entry, so the error names index 1, where memory is a number.
    EXPECT_NE(error.find("targetSequence[1]"), std::string::npos) << error;
}

}  // namespace
}  // namespace qz::probe::testing
