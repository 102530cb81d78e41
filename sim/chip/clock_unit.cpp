/*
 * Keeps the clock registers as plain words and works out the ready and status bits when CTL, CFG0
 * or an oscillator register is written. The PLL flag is the exception: a CTL write starts its
 * countdown and CTL reads finish it. CFG0 in turn looks at that flag, so a host must see the PLL
 * locked before switching to it.
 */
#include "sim/chip/clock_unit.h"

namespace qz::sim {

using namespace clockunit;

void ClockUnit::Reset() {
    for (uint32_t& r : registers_) {
        r = 0;
    }
    // The faults outlive a reset, so one set after construction shows in CTL from the next reset
    // or CTL write on.
    registers_[kCtl / 4] = faults_.oscillatorNeverStable ? kCtlIrc8mEn : kCtlResetValue;
    registers_[kRstSck / 4] = kRstSckResetValue;
    pllLockReadsLeft_ = 0;
}

uint32_t ClockUnit::SystemClockSource() const {
    return (registers_[kCfg0 / 4] >> kCfg0ScssShift) & kCfg0ScsMask;
}

BusStatus ClockUnit::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    uint32_t& ctl = registers_[kCtl / 4];
    if (offset / 4 == kCtl / 4 && (ctl & kCtlPllEn) && !(ctl & kCtlPllStb) && !faults_.pllNeverLocks) {
        // With kPllLockReads at 2 the countdown starts at 1: the first CTL read lowers it to 0,
        // and the second sets the flag and already returns it.
        if (pllLockReadsLeft_ == 0) {
            ctl |= kCtlPllStb;
        } else {
            --pllLockReadsLeft_;
        }
    }
    const uint32_t word = registers_[offset / 4];
    value = size == 4 ? word : (word >> (8 * (offset & 3u))) & ((1u << (8 * size)) - 1u);
    return BusStatus::Ok;
}

void ClockUnit::WriteCtl(uint32_t value) {
    uint32_t& ctl = registers_[kCtl / 4];
    if (SystemClockSource() == kCfg0ScsPll) {
        value |= kCtlPllEn;  // the PLL cannot be stopped while it drives the system clock
    }
    const bool pllStarts = (value & kCtlPllEn) && !(ctl & kCtlPllEn);
    uint32_t ready = 0;
    if ((value & kCtlIrc8mEn) && !faults_.oscillatorNeverStable) {
        ready |= kCtlIrc8mStb;
    }
    if (value & kCtlHxtalEn) {
        ready |= kCtlHxtalStb;
    }
    // The flag carries over only if the PLL was already on, so switching it off and on again needs
    // a new lock.
    if ((value & kCtlPllEn) && !pllStarts && (ctl & kCtlPllStb)) {
        ready |= kCtlPllStb;
    }
    ctl = (value & ~(kCtlIrc8mStb | kCtlHxtalStb | kCtlPllStb)) | ready;
    if (pllStarts) {
        pllLockReadsLeft_ = kPllLockReads - 1;
    }
}

void ClockUnit::WriteCfg0(uint32_t value) {
    const uint32_t wanted = value & kCfg0ScsMask;
    const bool pllLocked = (registers_[kCtl / 4] & kCtlPllStb) != 0;
    // The switch to the PLL takes place only while it is locked; the status says which clock runs.
    const uint32_t source = wanted == kCfg0ScsPll && !pllLocked ? SystemClockSource() : wanted;
    // The host's own status bits are discarded. Writing 2 stores 0xA when the PLL is locked, but
    // 0x2 when it is not and the 8 MHz oscillator is running.
    registers_[kCfg0 / 4] = (value & ~(kCfg0ScsMask << kCfg0ScssShift)) | (source << kCfg0ScssShift);
}

BusStatus ClockUnit::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    // Tested ahead of the switch because this offset is set at construction and cannot be a case
    // label.
    if (offset == lowSpeedOscillator_) {
        registers_[offset / 4] = (value & ~kRstSckIrc40kStb) | ((value & kRstSckIrc40kEn) << 1);
        return BusStatus::Ok;
    }
    switch (offset) {
        case kCtl:
            WriteCtl(value);
            return BusStatus::Ok;
        case kCfg0:
            WriteCfg0(value);
            return BusStatus::Ok;
        case kRstSck:
            registers_[offset / 4] = (value & ~kRstSckIrc40kStb) | ((value & kRstSckIrc40kEn) << 1);
            return BusStatus::Ok;
        default:
            registers_[offset / 4] = value;
            return BusStatus::Ok;
    }
}

// The registers named above; the rest of the block keeps what is written but is not modelled.
bool ClockUnit::Models(uint32_t wordOffset) const {
    if (wordOffset == lowSpeedOscillator_) {
        return true;
    }
    switch (wordOffset) {
        case clockunit::kCtl:
        case clockunit::kCfg0:
        case clockunit::kAhbEn:
        case clockunit::kApb2En:
        case clockunit::kApb1En:
        case clockunit::kRstSck:
        case clockunit::kCfg1:
            return true;
        default:
            return false;
    }
}

}  // namespace qz::sim
