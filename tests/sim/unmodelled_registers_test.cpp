// Peripheral registers the simulator does not model: each address is reported once (for the
// packet trace), reads give 0 and writes are dropped, or, under the bus-error rule, both fault.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <vector>

#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/part_chip_scenario.h"
#include "sim/trace/packet_trace.h"

namespace qz::sim {
namespace {

// Puts a simulated chip on a memory bus and records what the bus reports about registers the chip
// lacks. The recorder is registered as the Bench is built, so tests only make accesses and then
// inspect statuses, values and reports. It holds the Bench's address, so a Bench must stay where
// it was built. The remaining tests check how a scenario selects the fault rule and how a trace
// line shows a note.
struct Bench {
    Bench() : chip(bus, ClassicChipConfig{}) {
        bus.OnUnmodelled([this](const UnmodelledAccess& access) { reports.push_back(access); });
    }
    // Declared before chip, because members are built in this order and the chip's constructor
    // takes the bus.
    MemoryBus bus;
    ClassicChip chip;
    std::vector<UnmodelledAccess> reports;
};

TEST(UnmodelledRegistersTest, EachAddressIsReportedOnceAndReadsZero) {
    Bench b;
    uint32_t value = 0xFFFFFFFF;
    EXPECT_EQ(b.bus.Read(0x40021030, 4, value), BusStatus::Ok);  // clock unit, not modelled
    EXPECT_EQ(value, 0u);
    // Same address, other master: no second report, so repeats are judged by address and not by
    // who asks.
    EXPECT_EQ(b.bus.Read(0x40021030, 4, value, BusMaster::Cpu), BusStatus::Ok);
    EXPECT_EQ(b.bus.Write(0xE004200C, 4, 1, BusMaster::Cpu), BusStatus::Ok);  // debug block
    EXPECT_EQ(b.bus.Read(0xE000ED28, 4, value), BusStatus::Ok);               // CFSR
    // Modelled registers are not reported.
    b.bus.Read(0x40021000, 4, value);
    b.bus.Read(0x40022010, 4, value);
    b.bus.Read(0xE000EDF0, 4, value);
    // Seven accesses leave three reports: the repeat at 0x40021030 and the three modelled
    // registers add none.
    ASSERT_EQ(b.reports.size(), 3u);
    EXPECT_EQ(b.reports[0].address, 0x40021030u);
    EXPECT_FALSE(b.reports[0].write);
    // The first read named no master, so Debugger is the default.
    EXPECT_EQ(b.reports[0].master, BusMaster::Debugger);
    EXPECT_EQ(b.reports[1].address, 0xE004200Cu);
    EXPECT_TRUE(b.reports[1].write);
    EXPECT_EQ(b.reports[1].master, BusMaster::Cpu);
    EXPECT_EQ(b.reports[2].address, 0xE000ED28u);
}

TEST(UnmodelledRegistersTest, BusErrorRuleFaultsTheAccessAndKeepsTheRegister) {
    Bench b;
    b.bus.SetUnmodelledAreBusErrors(true);
    uint32_t value = 0;
    EXPECT_EQ(b.bus.Write(0x40021030, 4, 0x55, BusMaster::Cpu), BusStatus::Fault);
    EXPECT_EQ(b.bus.Read(0x40021030, 4, value), BusStatus::Fault);
    EXPECT_EQ(b.bus.Read(0x40021000, 4, value), BusStatus::Ok);
    // Offset 0x30 is 0x40021030 less the clock unit's base 0x40021000; the 0x55 must not show
    // here.
    EXPECT_EQ(b.chip.Clocks().Register(0x30), 0u) << "the faulted write stored nothing";
    // Two faults at one address still make one report.
    EXPECT_EQ(b.reports.size(), 1u);
}

TEST(UnmodelledRegistersTest, ScenarioKeyChoosesTheRule) {
    using nlohmann::json;
    EXPECT_FALSE(ReadPartChipConfig(json{{"part", "QZ3201C064"}})->unmodelledAreBusErrors);
    EXPECT_TRUE(ReadPartChipConfig(json{{"part", "QZ3201C064"}, {"unmodelledRegisters", "busError"}})
                    ->unmodelledAreBusErrors);
    // An unknown word is refused with an exception instead of falling back to the default rule.
    EXPECT_THROW(ReadPartChipConfig(json{{"part", "QZ3201C064"}, {"unmodelledRegisters", "fault"}}),
                 std::invalid_argument);
}

TEST(UnmodelledRegistersTest, NotesAreTraceLinesOfTheirOwn) {
    TraceRecord r;
    r.sequence = 9;
    r.connection = 1;
    r.deviceId = 1;
    r.serial = "ZV00000001";
    r.direction = TraceDirection::Note;
    r.note = "unmodelled register read 0x40021030 (4 bytes) by the debugger";
    EXPECT_EQ(
        PacketTrace::FormatLine(r),
        "9 conn=1 dev=1 serial=\"ZV00000001\" bulk NOTE unmodelled register read 0x40021030 (4 bytes) by "
        "the debugger");
}

}  // namespace
}  // namespace qz::sim
