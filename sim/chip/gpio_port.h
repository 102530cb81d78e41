// A general-purpose I/O port's registers as plain words with their reset values (the pins
// themselves are not simulated): what the programmer touches when a series routes a clock to a
// pin. Port A of the 3205 series keeps its debug pins in their alternate function at reset.
#pragma once

#include <cstdint>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

namespace gpioport {
inline constexpr uint32_t kPortABase = 0x48000000;
inline constexpr uint32_t kRegisterSpan = 0x400;
inline constexpr uint32_t kCtl = 0x00;  // two mode bits per pin
inline constexpr uint32_t kPud = 0x0C;  // two pull bits per pin
inline constexpr uint32_t kLastRegister = 0x2C;
// Port A at reset: pins 13 and 14 (SWDIO, SWCLK) in alternate-function mode, pulled up and down.
inline constexpr uint32_t kPortACtlReset = 0x28000000;
inline constexpr uint32_t kPortAPudReset = 0x24000000;
}  // namespace gpioport

class GpioPort : public BusDevice {
public:
    GpioPort(uint32_t ctlReset, uint32_t pudReset);
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    // The port's plain registers, mode to toggle (0x00-0x2C).
    bool Models(uint32_t wordOffset) const override { return wordOffset <= gpioport::kLastRegister; }

    uint32_t Register(uint32_t offset) const { return registers_[(offset % gpioport::kRegisterSpan) / 4]; }

private:
    static constexpr uint32_t kWords = gpioport::kRegisterSpan / 4;
    uint32_t ctlReset_;
    uint32_t pudReset_;
    uint32_t registers_[kWords] = {};
};

}  // namespace qz::sim
