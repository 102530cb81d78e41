// A simulated chip in the test process and a TargetBus over its memory bus, so that a target
// object's flash sequences can be followed register by register without a probe. The bus records
// every access inside one watched window (the flash controller's registers).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/part_chip.h"
#include "targets/target_bus.h"

namespace qz::targets::testing {

// The chip of a chip-table part, built on `bus`.
inline std::unique_ptr<qz::sim::ClassicChip> NewPartChip(qz::sim::MemoryBus& bus, const char* part) {
    qz::sim::PartChipConfig config;
    config.part = part;
    return std::make_unique<qz::sim::ClassicChip>(bus, qz::sim::ClassicConfigForPart(config));
}

class SimChipBus : public TargetBus {
public:
    struct Access {
        bool write;
        uint32_t offset;  // from the watched window's base
        uint32_t value;
        bool operator==(const Access&) const = default;
    };

    SimChipBus(qz::sim::MemoryBus& bus, uint32_t watchBase, uint32_t watchSpan)
        : bus_(bus), watchBase_(watchBase), watchSpan_(watchSpan) {}

    qz::targets::BusResult ReadWord(uint32_t address, uint32_t& value) override {
        return Read(address, 4, value);
    }
    qz::targets::BusResult WriteWord(uint32_t address, uint32_t value) override {
        return Write(address, 4, value);
    }
    qz::targets::BusResult ReadHalfWord(uint32_t address, uint16_t& value) override {
        uint32_t word = 0;
        const bool ok = Read(address, 2, word);
        value = static_cast<uint16_t>(word);
        return ok;
    }
    qz::targets::BusResult WriteHalfWord(uint32_t address, uint16_t value) override {
        return Write(address, 2, value);
    }
    // Blocks go as the probe's memory access sends them: words where aligned, else smaller units.
    qz::targets::BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        for (uint32_t done = 0; done < length;) {
            const uint8_t size = UnitAt(address + done, length - done);
            uint32_t value = 0;
            if (!Read(address + done, size, value)) {
                return false;
            }
            for (uint8_t i = 0; i < size; ++i) {
                data[done + i] = static_cast<uint8_t>(value >> (8 * i));
            }
            done += size;
        }
        return true;
    }
    qz::targets::BusResult WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override {
        for (uint32_t done = 0; done < length;) {
            const uint8_t size = UnitAt(address + done, length - done);
            uint32_t value = 0;
            for (uint8_t i = 0; i < size; ++i) {
                value |= uint32_t{data[done + i]} << (8 * i);
            }
            if (!Write(address + done, size, value)) {
                return false;
            }
            done += size;
        }
        return true;
    }

    // The accesses inside the watched window since the last call.
    std::vector<Access> TakeTrace() { return std::exchange(trace_, {}); }

private:
    static uint8_t UnitAt(uint32_t address, uint32_t left) {
        if (address % 4 == 0 && left >= 4) {
            return 4;
        }
        return address % 2 == 0 && left >= 2 ? 2 : 1;
    }
    bool Watched(uint32_t address) const { return address - watchBase_ < watchSpan_; }
    bool Read(uint32_t address, uint8_t size, uint32_t& value) {
        const bool ok = bus_.Read(address, size, value) == qz::sim::BusStatus::Ok;
        if (Watched(address)) {
            trace_.push_back({false, address - watchBase_, value});
        }
        return ok;
    }
    bool Write(uint32_t address, uint8_t size, uint32_t value) {
        if (Watched(address)) {
            trace_.push_back({true, address - watchBase_, value});
        }
        return bus_.Write(address, size, value) == qz::sim::BusStatus::Ok;
    }

    qz::sim::MemoryBus& bus_;
    uint32_t watchBase_;
    uint32_t watchSpan_;
    std::vector<Access> trace_;
};

}  // namespace qz::targets::testing
