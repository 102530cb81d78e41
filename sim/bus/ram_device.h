// Plain read/write memory (SRAM), little-endian, kept in one host buffer that a CPU emulator
// can map directly.
#pragma once

#include "sim/bus/memory_bus.h"

namespace qz::sim {

class RamDevice : public BusDevice {
public:
    explicit RamDevice(uint32_t size, uint8_t fill = 0);
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    std::span<uint8_t> Backing() override { return bytes_; }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace qz::sim
