/*
 * Checks that the memory bus routes accesses to the mapped device, reports faults, rejects bad
 * mappings and notifies observers of writes.
 */
#include "sim/bus/memory_bus.h"
#include "sim/bus/ram_device.h"

#include <gtest/gtest.h>

namespace qz::sim {
namespace {

TEST(MemoryBusTest, RoutesToDeviceAndFaultsOutsideMappings) {
    MemoryBus bus;
    bus.Map(0x20000000, 0x1000, std::make_shared<RamDevice>(0x1000));
    EXPECT_EQ(bus.Write(0x20000ffc, 4, 0x11223344), BusStatus::Ok);
    uint32_t v = 0;
    // Bytes are stored little-endian: 0x11223344 at 0xffc lies as 44 33 22 11, so offset 0xffd
    // holds 0x33 and the halfword at 0xffe is 0x1122.
    EXPECT_EQ(bus.Read(0x20000ffd, 1, v), BusStatus::Ok);
    EXPECT_EQ(v, 0x33u);
    EXPECT_EQ(bus.Read(0x20000ffe, 2, v), BusStatus::Ok);
    EXPECT_EQ(v, 0x1122u);
    EXPECT_EQ(bus.Read(0x20001000, 4, v), BusStatus::Fault);
    EXPECT_EQ(bus.Read(0x20000ffe, 4, v), BusStatus::Fault);  // misaligned
    EXPECT_EQ(bus.Read(0x1fffffff, 1, v), BusStatus::Fault);
}

TEST(MemoryBusTest, RefusesOverlappingAndWrappingMappings) {
    MemoryBus bus;
    bus.Map(0x1000, 0x1000, std::make_shared<RamDevice>(0x1000));
    EXPECT_THROW(bus.Map(0x1800, 0x1000, std::make_shared<RamDevice>(0x1000)), std::invalid_argument);
    // This range would wrap past 2^32 and end just below 0x1000, where the first mapping begins,
    // so wrapping alone is the reason for refusal.
    EXPECT_THROW(bus.Map(0xfffff000, 0x2000, std::make_shared<RamDevice>(0x2000)), std::invalid_argument);
}

TEST(MemoryBusTest, TellsObserversOfDebuggerWritesOnly) {
    MemoryBus bus;
    bus.Map(0, 0x100, std::make_shared<RamDevice>(0x100));
    int seen = 0;
    bus.OnDebuggerWrite([&](uint32_t, uint8_t) { ++seen; });
    bus.Write(0, 4, 1, BusMaster::Debugger);
    bus.Write(4, 4, 1, BusMaster::Cpu);
    EXPECT_EQ(seen, 1);
}

}  // namespace
}  // namespace qz::sim
