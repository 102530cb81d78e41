// A flash array on the bus as its controller shows it: everyone reads the bytes, but a debugger
// read faults while the controller keeps the flash read-protected; a store goes to the controller,
// which programs it or refuses it. `Controller` gives FlashBytes() and ReadProtected().
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

#include "sim/bus/memory_bus.h"
#include "sim/chip/fmc_steps.h"

namespace qz::sim {

template <class Controller>
class ControlledFlash : public BusDevice {
public:
    // Takes a store at an offset into the flash window.
    using Store = std::function<BusStatus(uint32_t offset, uint8_t size, uint32_t value)>;

    ControlledFlash(Controller& fmc, Store store) : fmc_(fmc), store_(std::move(store)) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        if (master == BusMaster::Debugger && fmc_.ReadProtected()) {
            return BusStatus::Fault;
        }
        value = fmcsteps::LittleEndianAt(fmc_.FlashBytes(), offset, size);
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        return store_(offset, size, value);
    }
    std::span<uint8_t> ReadBacking() override { return fmc_.FlashBytes(); }

private:
    Controller& fmc_;
    Store store_;
};

}  // namespace qz::sim
