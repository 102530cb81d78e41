// How scenario fields are read: numbers as JSON integers or C-notation texts, names from their
// tables, and the exact refusal each reader gives.
#include <gtest/gtest.h>

#include "sim/scenario/scenario.h"

namespace qz::sim {
namespace {

// Feeds ParseScenario one bad field at a time and compares the whole error text, so a change in
// wording, key path or quoting shows up here. Each row of the table becomes one test. The rows pin
// down that the same mistake is worded differently by the part of the scenario it sits in: a
// probe's own key is reported with its full path, such as probes[0].vid, while most keys under
// target are reported as probes[0].target followed by the key.
struct Refusal {
    // Becomes the last part of the test's name, so it must be unique among the rows and hold only
    // characters gtest allows there, such as letters and digits.
    const char* name;
    const char* json;
    // The complete message; a partial match is not enough.
    const char* error;
};

class ScenarioFieldRefusal : public ::testing::TestWithParam<Refusal> {};

TEST_P(ScenarioFieldRefusal, SaysWhichKeyAndWhatIsWrong) {
    std::string error;
    EXPECT_FALSE(ParseScenario(GetParam().json, &error));
    EXPECT_EQ(error, GetParam().error);
}

// Edges worth knowing: "0x10000" is 65536, one above the 16-bit maximum, and the message prints it
// in decimal. Twenty nines exceed 18446744073709551615, the largest 64-bit value, so that text
// counts as no number at all rather than as out of range. For dpidr the text "-1" is too large but
// the integer -1 is a bad number. "12 " fails for its trailing blank, and "-0" fails although its
// value would be zero.
INSTANTIATE_TEST_SUITE_P(
    Readers, ScenarioFieldRefusal,
    ::testing::Values(
        // The probe's own keys.
        Refusal{"MinusText", R"({"probes": [{"vid": "-1"}]})", R"(probes[0].vid: not a number: "-1")"},
        Refusal{"EmptyText", R"({"probes": [{"vid": ""}]})", R"(probes[0].vid: not a number: "")"},
        Refusal{"PrefixOnly", R"({"probes": [{"vid": "0x"}]})", R"(probes[0].vid: not a number: "0x")"},
        Refusal{"Beyond64Bits", R"({"probes": [{"vid": "99999999999999999999"}]})",
                R"(probes[0].vid: not a number: "99999999999999999999")"},
        Refusal{"NegativeInteger", R"({"probes": [{"pid": -1}]})", "probes[0].pid: must not be negative"},
        Refusal{"Fraction", R"({"probes": [{"vid": 1.5}]})", "probes[0].vid: expected a number"},
        Refusal{"OutOfRange", R"({"probes": [{"vid": "0x10000"}]})", "probes[0].vid: 65536 is out of range"},
        Refusal{"UnknownOutcome",
                R"({"probes": [{"faults": {"readOutcomes": [{"read": 1, "outcome": "maybe"}]}}]})",
                R"(probes[0].faults.readOutcomes[0].outcome: unknown read outcome "maybe")"},
        // The debug side's keys: a minus text wraps and is too large, not a bad number.
        Refusal{"DebugSideMinusText", R"({"probes": [{"target": {"dp": {"dpidr": "-1"}}}]})",
                "probes[0].target: value too large for dpidr"},
        Refusal{"DebugSideBadText", R"({"probes": [{"target": {"dp": {"dpidr": "x1"}}}]})",
                "probes[0].target: bad number for dpidr"},
        Refusal{"DebugSideNegative", R"({"probes": [{"target": {"dp": {"dpidr": -1}}}]})",
                "probes[0].target: bad number for dpidr"},
        Refusal{"UnknownStartState", R"({"probes": [{"target": {"startState": "sideways"}}]})",
                "probes[0].target: startState must be jtag, swd or dormant"},
        Refusal{"UnknownRegionKind",
                R"({"probes": [{"target": {"memory": [{"kind": "rom", "base": 0, "size": 16}]}}]})",
                "probes[0].target: memory kind must be ram, flash or error"},
        // The chip's keys.
        Refusal{"ChipMinusText", R"({"probes": [{"target": {"part": "X", "sliceInstructions": "-1"}}]})",
                "probes[0].target: value too large for sliceInstructions"},
        Refusal{"ChipBadText", R"({"probes": [{"target": {"part": "X", "sliceInstructions": "12 "}}]})",
                "probes[0].target: bad number for sliceInstructions"},
        Refusal{"ChipNegative", R"({"probes": [{"target": {"part": "X", "uid": [1, -2, 3]}}]})",
                "probes[0].target: bad number for uid"},
        Refusal{"UnknownRoutineFault",
                R"({"probes": [{"target": {"part": "X", "faults": {"routine": "sometimes"}}}]})",
                "probes[0].target: faults.routine must be none, neverAnswers, errorStatus, "
                "readPointerOutsideRing, readPointerStuck or stallsBeforeLastBlock"},
        // The flash controller's keys.
        Refusal{"FlashMinusText", R"({"probes": [{"target": {"flashFaults": {"pageWillNotErase": "-0"}}}]})",
                "probes[0].bad value of flashFaults.pageWillNotErase"}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qz::sim
