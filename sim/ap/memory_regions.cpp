/*
 * Keeps the region's bytes in a host buffer, assembles reads from it little-endian and faults bus
 * writes, so contents change through Bytes().
 */
#include "sim/ap/memory_regions.h"

namespace qz::sim {

ReadOnlyMemory::ReadOnlyMemory(uint32_t size, uint8_t fill) : bytes_(size, fill) {}

BusStatus ReadOnlyMemory::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    value = 0;
    for (uint8_t i = 0; i < size; ++i) {
        // Bytes 78 56 read as the halfword 0x5678.
        value |= uint32_t{bytes_[offset + i]} << (8 * i);
    }
    return BusStatus::Ok;
}

BusStatus ReadOnlyMemory::Write(uint32_t, uint8_t, uint32_t, BusMaster) {
    return BusStatus::Fault;
}

}  // namespace qz::sim
