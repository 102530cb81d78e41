// Read-only bytes on the bus (the factory information block: flash and SRAM size, unique id).
// Writes fault, as on the silicon.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

class RomDevice : public BusDevice {
public:
    explicit RomDevice(std::vector<uint8_t> bytes) : bytes_(std::move(bytes)) {}
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) override {
        value = 0;
        for (uint8_t i = 0; i < size; ++i) {
            value |= uint32_t{bytes_[offset + i]} << (8 * i);
        }
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t, uint8_t, uint32_t, BusMaster) override { return BusStatus::Fault; }
    uint32_t Size() const { return static_cast<uint32_t>(bytes_.size()); }

private:
    std::vector<uint8_t> bytes_;
};

}  // namespace qz::sim
