// The reset and clock unit, as far as the programmer touches it: oscillator and PLL enables with
// their ready flags (ready as soon as enabled: time is not simulated), the system clock switch
// and its status, and plain peripheral clock-enable registers.
#pragma once

#include <cstdint>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

namespace clockunit {
inline constexpr uint32_t kDefaultBase = 0x40021000;
inline constexpr uint32_t kRegisterSpan = 0x400;

inline constexpr uint32_t kCtl = 0x00;  // oscillator and PLL enables
inline constexpr uint32_t kCfg0 = 0x04;
inline constexpr uint32_t kApb2En = 0x18;
inline constexpr uint32_t kApb1En = 0x1C;  // bit 11: window watchdog clock
inline constexpr uint32_t kRstSck = 0x24;  // bit 0: 40 kHz oscillator enable, bit 1: stable
inline constexpr uint32_t kCfg1 = 0x2C;

inline constexpr uint32_t kCtlIrc8mEn = 1u << 0;
inline constexpr uint32_t kCtlIrc8mStb = 1u << 1;
inline constexpr uint32_t kCtlHxtalEn = 1u << 16;
inline constexpr uint32_t kCtlHxtalStb = 1u << 17;
inline constexpr uint32_t kCtlPllEn = 1u << 24;
inline constexpr uint32_t kCtlPllStb = 1u << 25;
inline constexpr uint32_t kCfg0ScsMask = 0x3;  // system clock select
inline constexpr uint32_t kCfg0ScssShift = 2;  // ... and its status, two bits higher
inline constexpr uint32_t kApb1EnWwdgt = 1u << 11;
inline constexpr uint32_t kRstSckIrc40kEn = 1u << 0;
inline constexpr uint32_t kRstSckIrc40kStb = 1u << 1;

inline constexpr uint32_t kCtlResetValue = kCtlIrc8mEn | kCtlIrc8mStb;
inline constexpr uint32_t kRstSckResetValue = 0x0C000000;  // power-on and pin reset flags
}  // namespace clockunit

class ClockUnit : public BusDevice {
public:
    ClockUnit() { Reset(); }
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;

private:
    static constexpr uint32_t kWords = clockunit::kRegisterSpan / 4;
    uint32_t registers_[kWords] = {};
};

}  // namespace qz::sim
