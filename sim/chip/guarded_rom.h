// A read-only block with windows that the debugger cannot read while a condition holds: such a
// read faults on the bus, so the host sees a faulted transfer (STICKYERR), as an AHB-AP access to
// protected system memory does. The CPU still reads everything.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

class GuardedRom : public BusDevice {
public:
    struct Window {
        uint32_t offset;  // from the block's base
        uint32_t size;
    };

    GuardedRom(std::shared_ptr<BusDevice> inner, std::vector<Window> windows, std::function<bool()> closed)
        : inner_(std::move(inner)), windows_(std::move(windows)), closed_(std::move(closed)) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        if (master == BusMaster::Debugger && Touches(offset, size) && closed_ && closed_()) {
            value = 0;
            return BusStatus::Fault;
        }
        return inner_->Read(offset, size, value, master);
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override {
        return inner_->Write(offset, size, value, master);
    }

private:
    bool Touches(uint32_t offset, uint8_t size) const {
        for (const Window& w : windows_) {
            if (uint64_t{offset} + size > w.offset && offset < uint64_t{w.offset} + w.size) {
                return true;
            }
        }
        return false;
    }

    std::shared_ptr<BusDevice> inner_;
    std::vector<Window> windows_;
    std::function<bool()> closed_;
};

}  // namespace qz::sim
