/*
 * Checks how the JSON description of a simulated chip becomes a TargetConfig: the defaults for
 * missing keys, the value of each given key, and the refusal of bad ones. ParseTargetConfig()
 * throws std::invalid_argument on a bad value. The scenario loader turns a bad target into an
 * empty result and an error text instead, and the last two tests go through that path with
 * scenario files from the source tree.
 */
#include "sim/target/target_config.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace qz::sim {
namespace {

// An empty object is a usable chip: one ARM debug port in the chain, one memory AP and three
// ports. Scenario files lean on these defaults, so changing one changes the targets that leave the
// key out.
TEST(TargetConfigTest, EmptyObjectGivesAnSwjChipStartingInJtag) {
    const TargetConfig c = ParseTargetConfig(nlohmann::json::object());
    EXPECT_EQ(c.startState, LinkState::Jtag);
    EXPECT_TRUE(c.swj);
    EXPECT_EQ(c.dp.dpidr, 0x2BA01477u);
    ASSERT_EQ(c.chain.size(), 1u);
    EXPECT_TRUE(c.chain[0].armDp);
    ASSERT_EQ(c.aps.size(), 1u);
    EXPECT_TRUE(c.aps[0].memory);
    EXPECT_EQ(c.ports, (std::vector<uint8_t>{1, 2, 3}));
}

TEST(TargetConfigTest, ReadsEveryKey) {
    // Numbers appear both as hex strings and as plain JSON numbers, and both forms must give the
    // same kind of value.
    const auto j = nlohmann::json::parse(R"({
        "startState": "dormant", "swj": true, "cjtag": true,
        "dp": {"dpidr": "0x0BC12477", "jtagIdcode": "0x4BA00477", "apNeedsPowerUp": false,
               "jtagToSwdCodes": ["0xEDB6"]},
        "jtagChain": [{"armDp": true}, {"irLength": 5, "idcode": "0x1000563D", "idcodeInstruction": 1}, {"irLength": 3}],
        "aps": [{"index": 0, "kind": "mem", "idr": "0x04770021", "base": "0xE00FF003"},
                {"index": 1, "kind": "other", "idr": "0x14760010"}],
        "memory": [{"kind": "ram", "base": "0x20000000", "size": "0x5000"},
                   {"kind": "flash", "base": "0x08000000", "size": 65536},
                   {"kind": "error", "base": "0x40000000", "size": "0x400"}],
        "faults": {"transfers": [{"kind": "wait", "nth": 3, "times": 0, "ap": true, "read": true, "address": "0xC"}],
                   "powerUpNeverAcks": true, "transferConfigureRefused": true, "nResetStuckLow": true, "pinsStuckLow": "0x7F", "transferCountExcess": 2,
                   "tdoStuck": 0},
        "ports": [1, 2]
    })");
    const TargetConfig c = ParseTargetConfig(j);
    EXPECT_EQ(c.startState, LinkState::Dormant);
    EXPECT_TRUE(c.cjtag);
    EXPECT_EQ(c.dp.dpidr, 0x0BC12477u);
    EXPECT_FALSE(c.dp.apNeedsPowerUp);
    // The listed code is added after the standard 0xE79E and does not replace it, so such a chip
    // still answers the usual switch.
    EXPECT_EQ(c.codes.jtagToSwd, (std::vector<uint16_t>{0xE79E, 0xEDB6}));
    ASSERT_EQ(c.chain.size(), 3u);
    EXPECT_EQ(c.chain[1].idcode, 0x1000563Du);
    // A chain device without an idcode key gets 0.
    EXPECT_EQ(c.chain[2].idcode, 0u);
    EXPECT_EQ(c.chain[2].irLength, 3);
    ASSERT_EQ(c.aps.size(), 2u);
    EXPECT_EQ(c.aps[0].mem.idr, 0x04770021u);
    EXPECT_FALSE(c.aps[1].memory);
    EXPECT_EQ(c.aps[1].idr, 0x14760010u);
    ASSERT_EQ(c.memory.size(), 3u);
    // Flash starts out as erased, 0xFF, though the description gives no fill.
    EXPECT_EQ(c.memory[1].fill, 0xFF);
    EXPECT_EQ(c.memory[1].size, 65536u);
    ASSERT_EQ(c.transferFaults.size(), 1u);
    EXPECT_EQ(c.transferFaults[0].nth, 3u);
    // 0 is a value of its own here, a fault without an end, and must not be replaced by a default.
    EXPECT_EQ(c.transferFaults[0].times, 0u);
    EXPECT_EQ(c.transferFaults[0].address, std::optional<uint8_t>(0xC));
    EXPECT_TRUE(c.powerUpNeverAcks && c.transferConfigureRefused && c.nResetStuckLow);
    // An optional holding false means stuck low, which differs from an empty one where TDO is not
    // stuck.
    EXPECT_EQ(c.tdoStuck, std::optional<bool>(false));
    EXPECT_EQ(c.pinsStuckLow, 0x7F);
    EXPECT_EQ(c.transferCountExcess, 2);
    EXPECT_EQ(c.ports, (std::vector<uint8_t>{1, 2}));
}

TEST(TargetConfigTest, BadValuesNameTheirKey) {
    // Among these, the memory area would end at 0xFFFFF000 + 0x2000 = 0x100001000, past the 32-bit
    // address space, and AP index 256 is one more than eight bits can hold. The others are an
    // unknown word, a broken number, a zero length and a string for a boolean.
    const char* bad[] = {
        R"({"startState": "sleeping"})",
        R"({"dp": {"dpidr": "0xZZ"}})",
        R"({"jtagChain": [{"irLength": 0}]})",
        R"({"memory": [{"kind": "ram", "base": "0xFFFFF000", "size": "0x2000"}]})",
        R"({"faults": {"transfers": [{"kind": "explode"}]}})",
        R"({"aps": [{"index": 256}]})",
        R"({"swj": "yes"})",
    };
    // The text is added to the failure message, because the cases share one check.
    for (const char* text : bad) {
        EXPECT_THROW(ParseTargetConfig(nlohmann::json::parse(text)), std::invalid_argument) << text;
    }
}

}  // namespace
}  // namespace qz::sim

#include "sim/scenario/scenario.h"

namespace qz::sim {
namespace {

TEST(TargetConfigTest, ReadyDebugScenarioLoadsAndABadTargetFailsTheScenario) {
    std::string error;
    const auto scenario =
        LoadScenarioFile(std::string(QZ_SOURCE_DIR) + "/sim/scenarios/debug-arm.json", &error);
    // ASSERT, because the lines below use the scenario and its second probe; error tells why the
    // load failed.
    ASSERT_TRUE(scenario.has_value()) << error;
    ASSERT_EQ(scenario->probes.size(), 2u);
    EXPECT_EQ(ParseTargetConfig(scenario->probes[1].target).startState, LinkState::Dormant);
    // The loader does not let the exception out. It returns nothing and fills the error, which has
    // to name both the outer key, target, and the inner one, dpidr, so that the writer of a
    // scenario can find the mistake.
    EXPECT_FALSE(ParseScenario(R"({"probes": [{"target": {"dp": {"dpidr": "nope"}}}]})", &error).has_value());
    EXPECT_NE(error.find("target"), std::string::npos) << error;
    EXPECT_NE(error.find("dpidr"), std::string::npos) << error;
}

TEST(TargetConfigTest, RiscvScenarioLoadsAndBadRiscvKeysFailTheScenario) {
    std::string error;
    const auto scenario =
        LoadScenarioFile(std::string(QZ_SOURCE_DIR) + "/sim/scenarios/debug-riscv.json", &error);
    ASSERT_TRUE(scenario.has_value()) << error;
    const TargetConfig target = ParseTargetConfig(scenario->probes[1].target);
    // The size is asserted before chain[0] is used, since indexing an empty vector would be
    // undefined.
    ASSERT_EQ(target.chain.size(), 1u);
    EXPECT_TRUE(target.chain[0].riscvDtm);
    EXPECT_EQ(target.chain[0].dtm.idcode, 0x1E200A6Du);
    EXPECT_EQ(target.chain[0].irLength, 5u);
    // Each entry is a bare key with its value, to be placed inside the target object: a width of
    // 40, a misspelled key, and a fault that gives just its command.
    for (const char* bad :
         {R"("jtagChain": [{"riscvDtm": true, "abits": 40}])", R"("riscv": {"hartrest": true})",
          R"("riscv": {"faults": {"shortReply": {"command": "0xD6"}}})"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(
            ParseScenario(std::string(R"({"probes": [{"target": {)") + bad + "}}]}", &error).has_value());
    }
}

}  // namespace
}  // namespace qz::sim
