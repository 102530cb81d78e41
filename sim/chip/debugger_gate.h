// A device in front of another that refuses chosen debugger writes with a bus fault, for fault
// injection: the CPU side (and the backing memory the emulator maps) passes untouched.
#pragma once

#include <functional>
#include <memory>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

class DebuggerGate : public BusDevice {
public:
    // refuse(offset, value): true when this debugger write must fault.
    using Rule = std::function<bool(uint32_t offset, uint32_t value)>;

    DebuggerGate(std::shared_ptr<BusDevice> inner, Rule refuse)
        : inner_(std::move(inner)), refuse_(std::move(refuse)) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        return inner_->Read(offset, size, value, master);
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override {
        if (master == BusMaster::Debugger && refuse_ && refuse_(offset, value)) {
            return BusStatus::Fault;
        }
        return inner_->Write(offset, size, value, master);
    }
    std::span<uint8_t> Backing() override { return inner_->Backing(); }
    std::span<uint8_t> ReadBacking() override { return inner_->ReadBacking(); }
    void Reset() override { inner_->Reset(); }

private:
    std::shared_ptr<BusDevice> inner_;
    Rule refuse_;
};

}  // namespace qz::sim
