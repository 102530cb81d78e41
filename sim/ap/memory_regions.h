// Memory regions a test chip maps besides RAM: read-only memory (flash as the debugger sees it
// without its controller) and a region where every access is a bus error.
#pragma once

#include <vector>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

class ReadOnlyMemory : public BusDevice {
public:
    ReadOnlyMemory(uint32_t size, uint8_t fill);
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    // The bus refuses writes: flash changes only through its controller.
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    std::vector<uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

class BusErrorRegion : public BusDevice {
public:
    BusStatus Read(uint32_t, uint8_t, uint32_t& value, BusMaster) override {
        value = 0;
        return BusStatus::Fault;
    }
    BusStatus Write(uint32_t, uint8_t, uint32_t, BusMaster) override { return BusStatus::Fault; }
};

}  // namespace qz::sim
