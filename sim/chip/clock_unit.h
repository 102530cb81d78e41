// The reset and clock unit, as far as the programmer touches it: oscillator and PLL enables with
// their ready flags, the system clock switch and its status, and plain peripheral clock-enable
// registers. Time is counted in reads: the oscillators are stable as soon as they are enabled, the
// PLL locks after a set number of CTL reads; the switch to the PLL completes (its status follows
// the selector) only while the PLL is locked, else the status keeps the clock in use. Turning the
// PLL off while it drives the system clock is refused, as on the chip.
#pragma once

#include <cstdint>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

namespace clockunit {
inline constexpr uint32_t kDefaultBase = 0x40021000;
inline constexpr uint32_t kRegisterSpan = 0x400;

inline constexpr uint32_t kCtl = 0x00;  // oscillator and PLL enables
inline constexpr uint32_t kCfg0 = 0x04;
inline constexpr uint32_t kAhbEn = 0x14;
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
inline constexpr uint32_t kCfg0ScsPll = 0x2;
inline constexpr uint32_t kApb1EnWwdgt = 1u << 11;
inline constexpr uint32_t kRstSckIrc40kEn = 1u << 0;
inline constexpr uint32_t kRstSckIrc40kStb = 1u << 1;

inline constexpr uint32_t kCtlResetValue = kCtlIrc8mEn | kCtlIrc8mStb;
inline constexpr uint32_t kRstSckResetValue = 0x0C000000;  // power-on and pin reset flags
}  // namespace clockunit

struct ClockUnitFaults {
    bool oscillatorNeverStable = false;  // the 8 MHz oscillator's stable flag never sets
    bool pllNeverLocks = false;          // the PLL's stable flag never sets
};

class ClockUnit : public BusDevice {
public:
    // CTL reads after the PLL enable until its stable flag sets.
    static constexpr uint32_t kPllLockReads = 2;

    // `lowSpeedOscillator`: the register whose bit 0 enables the 40 kHz oscillator and bit 1
    // shows it stable (RSTSCK on most series).
    explicit ClockUnit(uint32_t lowSpeedOscillator = clockunit::kRstSck)
        : lowSpeedOscillator_(lowSpeedOscillator) {
        Reset();
    }
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    bool Models(uint32_t wordOffset) const override;

    ClockUnitFaults& Faults() { return faults_; }
    // The system clock in use (CFG0's switch status): 0 the 8 MHz oscillator, 2 the PLL.
    uint32_t SystemClockSource() const;
    uint32_t Register(uint32_t offset) const { return registers_[(offset % clockunit::kRegisterSpan) / 4]; }

private:
    void WriteCtl(uint32_t value);
    void WriteCfg0(uint32_t value);

    static constexpr uint32_t kWords = clockunit::kRegisterSpan / 4;
    uint32_t registers_[kWords] = {};
    uint32_t lowSpeedOscillator_;
    uint32_t pllLockReadsLeft_ = 0;
    ClockUnitFaults faults_;
};

}  // namespace qz::sim
