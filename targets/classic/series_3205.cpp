// Series 3205 and 3225: before programming, the system clock is switched to the PLL (from the
// internal 8 MHz oscillator); the 3205 also routes the clock to its output pin. Each wait for
// the clock unit is a bounded poll: when one runs out the sequence stops where it is and the chip
// keeps the clock it had, which only makes programming slower.
#include "targets/classic/classic_series.h"
#include "targets/fmc_steps.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kClockCtl = 0x40021000;
constexpr uint32_t kClockCfg0 = 0x40021004;
constexpr uint32_t kClockAhbEnable = 0x40021014;
constexpr uint32_t kClockApb2Enable = 0x40021018;
constexpr uint32_t kClockCfg1 = 0x4002102C;
constexpr uint32_t kGpioACtl = 0x48000000;
constexpr uint32_t kGpioAPull = 0x4800000C;

constexpr uint32_t kApb2AltFunctionClock = 1u << 0;
constexpr uint32_t kCtlOscillatorOn = 1u << 0;
constexpr uint32_t kCtlOscillatorStable = 1u << 1;
constexpr uint32_t kCtlPllOn = 1u << 24;
constexpr uint32_t kCtlPllStable = 1u << 25;
constexpr uint32_t kCfg0Apb2Divider = 0x2000;
constexpr uint32_t kCfg0Apb1Divider = 0x400;
constexpr uint32_t kCfg0PllFieldsKept = 0xF7C0FFFF;  // clears the PLL source, divider and multiplier
constexpr uint32_t kCfg1PllFieldsKept = 0x3FFFFFF0;
constexpr uint32_t kCfg0PllMultiplier = 0x08280000;
constexpr uint32_t kCfg0SwitchMask = 0x3;
constexpr uint32_t kCfg0SwitchToPll = 0x2;
constexpr uint32_t kCfg0SwitchedToPll = 1u << 3;
// The 3205's clock output on its pin: the port's clock, the pin's mode and pulls, the selector.
constexpr uint32_t kAhbEnableWithPortA = 0x00020014;
constexpr uint32_t kGpioACtlWithClockOut = 0x28020000;
constexpr uint32_t kGpioAPullDebugPins = 0x24000000;
constexpr uint32_t kCfg0WithClockOut = 0x0C1C240A;

// The oscillator, the PLL and the switch each settle within a few microseconds; this many reads
// of the clock unit are far more than that.
constexpr int32_t kClockReadyReads = 100;

bool WriteBack(TargetBus& bus, uint32_t address) {
    uint32_t value = 0;
    return bus.ReadWord(address, value) && bus.WriteWord(address, value);
}

bool WaitForBit(TargetBus& bus, uint32_t address, uint32_t bit) {
    uint32_t value = 0;
    return fmcsteps::Wait(bus, {address, bit, 0, true}, kClockReadyReads, value) ==
           fmcsteps::PollResult::Done;
}

// The PLL from the 8 MHz oscillator as the system clock; false where a step failed or a wait
// ran out.
bool SwitchToPll(TargetBus& bus) {
    return bus.ModifyWord(kClockApb2Enable, 0, kApb2AltFunctionClock) &&
           bus.ModifyWord(kClockCtl, 0, kCtlOscillatorOn) &&
           WaitForBit(bus, kClockCtl, kCtlOscillatorStable) && WriteBack(bus, kClockCfg0) &&
           bus.ModifyWord(kClockCfg0, 0, kCfg0Apb2Divider) &&
           bus.ModifyWord(kClockCfg0, 0, kCfg0Apb1Divider) &&
           bus.ModifyWord(kClockCfg0, ~kCfg0PllFieldsKept, 0) &&
           bus.ModifyWord(kClockCfg1, ~kCfg1PllFieldsKept, 0) &&
           bus.ModifyWord(kClockCfg0, 0, kCfg0PllMultiplier) && WriteBack(bus, kClockCfg1) &&
           bus.ModifyWord(kClockCtl, 0, kCtlPllOn) && WaitForBit(bus, kClockCtl, kCtlPllStable) &&
           bus.ModifyWord(kClockCfg0, kCfg0SwitchMask, 0) &&
           bus.ModifyWord(kClockCfg0, 0, kCfg0SwitchToPll) && WaitForBit(bus, kClockCfg0, kCfg0SwitchedToPll);
}

// The 3205 puts the system clock out on its clock-output pin; stops at the first failed write.
bool RouteClockToPin(TargetBus& bus) {
    return bus.WriteWord(kClockAhbEnable, kAhbEnableWithPortA) &&
           bus.WriteWord(kGpioACtl, kGpioACtlWithClockOut) &&
           bus.WriteWord(kGpioAPull, kGpioAPullDebugPins) && bus.WriteWord(kClockCfg0, kCfg0WithClockOut);
}

}  // namespace

void QZ32MCU_3205::RaiseTargetClock() {
    if (SwitchToPll(Bus())) {
        RouteClockToPin(Bus());
    }
}

void QZ32MCU_3225::RaiseTargetClock() {
    SwitchToPll(Bus());
}
