// The chip a scenario's `part` builds: the part's identity on the bus, and the scenario checks.
#include <nlohmann/json.hpp>

#include "sim/chip/part_chip_scenario.h"
#include "sim/scenario/scenario.h"

#include <gtest/gtest.h>

namespace qz::sim {
namespace {

TEST(PartChip, ShowsThePartsIdentityAndSizes) {
    MemoryBus bus;
    PartChipConfig config;
    config.part = "QZ3201R512";
    PartChip chip(bus, config);
    struct Case {
        uint32_t address;
        uint8_t size;
        uint32_t value;
    };
    // The two halfwords are the flash and SRAM sizes in KB, 512 and 64; 0xE000ED00 is the core's
    // own CPUID register.
    for (const Case& c :
         {Case{0x40022100, 4, 0x5A010002}, Case{0x40022104, 4, 0x02000040}, Case{0x1FFFF7E0, 2, 512},
          Case{0x1FFFF7E2, 2, 64}, Case{0xE000ED00, 4, 0x412FC231}}) {
        uint32_t value = 0;
        ASSERT_EQ(bus.Read(c.address, c.size, value), BusStatus::Ok) << std::hex << c.address;
        EXPECT_EQ(value, c.value) << std::hex << c.address;
    }
    uint32_t sram = 0;
    // The last word, at 0x2000FFFC, answers and the next address, 0x20010000, faults, so the SRAM
    // ends exactly at 64 KB.
    EXPECT_EQ(bus.Read(0x20000000 + 64 * 1024 - 4, 4, sram), BusStatus::Ok);
    EXPECT_EQ(bus.Read(0x20000000 + 64 * 1024, 4, sram), BusStatus::Fault);
}

TEST(PartChip, ScenarioKeysAreChecked) {
    using nlohmann::json;
    // A target without a part is no error: the reader returns no config, while the bad values
    // further down throw.
    EXPECT_FALSE(ReadPartChipConfig(json::parse(R"({"startState": "swd"})")).has_value());
    const auto config = ReadPartChipConfig(json::parse(
        R"({"part": "QZ3201C064", "uid": [1, 2, "0x3"], "sliceInstructions": 50,
            "uidReadProtected": true, "faults": {"neverHalts": true, "routine": "errorStatus"}})"));
    ASSERT_TRUE(config.has_value());
    // Id words may be numbers or hex strings, mixed in one list; the string "0x3" becomes 3.
    EXPECT_EQ(config->uid.value()[2], 3u);
    EXPECT_EQ(config->sliceInstructions, 50u);
    EXPECT_TRUE(config->faults.neverHalts);
    EXPECT_TRUE(config->uidReadProtected);
    EXPECT_EQ(config->faults.routine, RoutineFault::ErrorStatus);

    // An unknown part, a part that is no string, an id of one word, an unknown routine fault, and
    // a number or a string where a boolean belongs.
    for (const char* bad :
         {R"({"part": "QZ9999"})", R"({"part": 5})", R"({"part": "QZ3201C064", "uid": [1]})",
          R"({"part": "QZ3201C064", "faults": {"routine": "sometimes"}})",
          R"({"part": "QZ3201C064", "faults": {"neverHalts": 1}})",
          R"({"part": "QZ3201C064", "uidReadProtected": "yes"})"}) {
        EXPECT_THROW(ReadPartChipConfig(json::parse(bad)), std::invalid_argument) << bad;
    }
    std::string error;
    // At the level of the whole scenario the same mistake does not throw: the result is empty and
    // the error text names the part.
    EXPECT_FALSE(ParseScenario(R"({"probes": [{"target": {"part": "QZ9999"}}]})", &error).has_value());
    EXPECT_NE(error.find("QZ9999"), std::string::npos) << error;
}

}  // namespace
}  // namespace qz::sim
