// The chip's debug support block: its identification word and the debug control registers
// that hold watchdogs and timers while the core is halted.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

namespace debugmcu {
inline constexpr uint32_t kDefaultBase = 0xE0042000;
inline constexpr uint32_t kRegisterSpan = 0x10;

inline constexpr uint32_t kId = 0x00;
inline constexpr uint32_t kCtl0 = 0x04;
inline constexpr uint32_t kCtl1 = 0x08;
}  // namespace debugmcu

class DebugMcu : public BusDevice {
public:
    explicit DebugMcu(uint32_t idCode) : idCode_(idCode) {}
    // A block behind a clock gate: while `clocked` answers false its control registers read 0
    // and drop writes (the identification word stays readable).
    void SetClockGate(std::function<bool()> clocked) { clocked_ = std::move(clocked); }
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    bool Models(uint32_t wordOffset) const override { return wordOffset <= debugmcu::kCtl1; }
    // The debug block is reset by power-on only; a system reset leaves it alone.

private:
    bool Clocked() const { return !clocked_ || clocked_(); }

    uint32_t idCode_;
    std::function<bool()> clocked_;
    uint32_t ctl0_ = 0;
    uint32_t ctl1_ = 0;
};

}  // namespace qz::sim
