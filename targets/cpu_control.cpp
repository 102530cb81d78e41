// CPU control through the Arm debug registers, the core-register image, and the watchdog and
// debug-freeze registers of the base class.
#include <array>
#include <span>

#include "platform/sleep.h"
#include "targets/arm_debug_regs.h"
#include "targets/halt_sequence.h"
#include "targets/qz32mcu.h"
#include "targets/target_bus.h"
#include "targets/target_globals.h"
#include "targets/write_behind_bus.h"

using namespace qz::targets;

namespace {

constexpr int kHaltReads = 1000;
constexpr int kResetHaltReads = 200;
constexpr int kOscillatorReads = 10;

constexpr uint32_t kClockEnable = 0x4002101C;
constexpr uint32_t kClockEnableWindowWatchdog = 1u << 11;
constexpr uint32_t kOscillator = 0x40021024;
constexpr uint32_t kOscillatorEnable = 1u << 0;
constexpr uint32_t kOscillatorStable = 1u << 1;
constexpr uint32_t kWatchdogKey = 0x00;
constexpr uint32_t kWatchdogPrescaler = 0x04;
constexpr uint32_t kWatchdogReload = 0x08;
constexpr uint32_t kWatchdogUnlock = 0x5555;
constexpr uint32_t kWatchdogFeed = 0xAAAA;
constexpr uint32_t kWatchdogLongestPrescaler = 7;
constexpr uint32_t kWatchdogLongestReload = 0xFFF;
constexpr uint32_t kDebugControl = 0xE0042004;
constexpr uint32_t kDebugFreezeBits = 0x307;

constexpr uint32_t kCswSizeMask = 0x7;
constexpr uint32_t kCswSize32 = 0x2;
constexpr uint32_t kCswAddrIncMask = 0x30;
constexpr uint32_t kCswAddrIncSingle = 0x20;
constexpr uint32_t kCswBit25 = 1u << 25;
constexpr uint32_t kCswKeep = 0x80FFFFC8;
// Word size (0x2), single address increment (0x20) and bit 25 are the three settings ResetCPU
// tests for; bit 29 is set along with them.
constexpr uint32_t kCswWordIncrement = 0x22000022;

// The base halt shows "halt error code :7" when the last read failed, ":8" when the core never halted
// (a failed step has shown its own text).
bool ShowHaltWaitFailure(HaltWait outcome) {
    if (outcome == HaltWait::StepFailed) {
        return false;
    }
    if (outcome == HaltWait::LastReadFailed) {
        return Fail("halt error code :7");
    }
    if (outcome == HaltWait::NeverHalted) {
        return Fail("halt error code :8");
    }
    return true;
}

// One instruction with interrupts masked, halted again after it.
constexpr DebugStep kStepSteps[] = {
    ReadStep(kDhcsr, "halt error code :2"),
    WriteStep(kDhcsr, kDhcsrHaltMasked, "halt error code : 1"),
    WriteStep(kDhcsr, kDhcsrStepMasked, "halt error code : 1"),
    ReadStep(kDhcsr, "halt error code :2"),
    WriteStep(kDhcsr, kDhcsrHalt, "halt error code : 1"),
};

constexpr DebugStep kHaltSteps[] = {WriteStep(kDhcsr, kDhcsrHalt, "halt error code : 1")};

// Halt, catch the reset vector, the reset request (its value the caller's), then AIRCR and DHCSR
// read back. Each step names its own code.
constexpr size_t kResetRequestStep = 3;
// The order matters: the vector catch has to be in place before the reset request, or the core
// would leave reset running. The 0 in the request step is replaced by ResetAndHalt.
constexpr std::array<DebugStep, 6> kResetAndHaltSteps = {
    WriteStep(kDhcsr, kDhcsrHalt, "halt error code : 1"),
    ReadStep(kDhcsr, "halt error code :2"),
    WriteStep(kDemcr, kDemcrVcCoreReset, "halt error code :3"),
    WriteStep(kAircr, 0, "halt error code :4"),
    ReadStep(kAircr, "halt error code :5"),
    ReadStep(kDhcsr, "halt error code :6"),
};

}  // namespace

int32_t QZ32MCU::RunCPU() {
    return Bus().WriteWord(kDhcsr, kDhcsrRun) ? 1 : 0;
}

// Returns 1 only after a DHCSR read has shown the core halted, not merely after the request was
// accepted.
int32_t QZ32MCU::HaltCPU() {
    return ShowHaltWaitFailure(RunDebugStepsAndWaitForHalt(Bus(), kHaltSteps, kHaltReads)) ? 1 : 0;
}

// The steps mask interrupts in one write and step in the next, because the Arm debug architecture
// does not allow the mask to change in the write that lets the core go.
int32_t QZ32MCU::StepCPU() {
    return RunDebugSteps(Bus(), kStepSteps) ? 1 : 0;
}

namespace qz::targets {

// Returns true only when the core was seen halted after the reset. The core ignores an AIRCR write
// without 0x05FA in its upper half, so aircrRequest must carry that key.
bool ResetAndHalt(TargetBus& bus, uint32_t aircrRequest, uint32_t settleMs) {
    // A local copy takes the caller's request, so the shared table stays constant.
    std::array<DebugStep, kResetAndHaltSteps.size()> steps = kResetAndHaltSteps;
    steps[kResetRequestStep].value = aircrRequest;
    const std::span<const DebugStep> all(steps);
    // Without a settle time the whole sequence and the first halt poll go in one list; a settle
    // time splits it after the request.
    if (settleMs == 0) {
        return ShowHaltWaitFailure(RunDebugStepsAndWaitForHalt(bus, all, kResetHaltReads));
    }
    // The request is step 3, so first(4) ends with it and the later subspan(4) holds the two
    // read-backs, which are sent only after the core has had its settle time.
    if (!RunDebugSteps(bus, all.first(kResetRequestStep + 1))) {
        return false;
    }
    qz::platform::SleepMs(settleMs);
    return ShowHaltWaitFailure(
        RunDebugStepsAndWaitForHalt(bus, all.subspan(kResetRequestStep + 1), kResetHaltReads));
}

bool ArmFreeWatchdogVia(QZ32MCU& target, uint32_t oscillator, int readyReads) {
    // Each write travels with the read behind it (the enable with the first ready read, each
    // setting with its read-back); the watchdog needs the sleeps between its steps, so each is
    // sent before its sleep. The outcomes of the writes were never judged, so they are passed over.
    WriteBehindBus bus(target.Bus());
    // The two masks are the bits to clear and the bits to set, in that order; the enable therefore
    // clears nothing.
    bus.PostModify(oscillator, 0, kOscillatorEnable);
    bool stable = false;
    for (int i = 0; i < readyReads && !stable; ++i) {
        uint32_t value = 0;
        stable = bus.ReadWord(oscillator, value) && (value & kOscillatorStable) != 0;
    }
    // With readyReads at 0 no read would have carried the enable out, so the flush makes sure it
    // is sent before the result is judged.
    bus.Flush();
    if (!stable) {
        return false;
    }
    const uint32_t watchdog = target.ActiveFWDGTBase;
    uint32_t readBack = 0;
    qz::platform::SleepMs(5);
    // The prescaler and reload registers are write-protected until this key arrives, so it has to
    // go out before either setting.
    bus.Post(watchdog + kWatchdogKey, kWatchdogUnlock);
    bus.Flush();
    qz::platform::SleepMs(10);
    bus.Post(watchdog + kWatchdogPrescaler, kWatchdogLongestPrescaler);
    bus.ReadWord(watchdog + kWatchdogPrescaler, readBack);
    qz::platform::SleepMs(10);
    bus.Post(watchdog + kWatchdogReload, kWatchdogLongestReload);
    bus.ReadWord(watchdog + kWatchdogReload, readBack);
    qz::platform::SleepMs(10);
    // The feed loads the counter from the reload register, so the new, longest period starts here
    // rather than after the old count runs out.
    bus.Post(watchdog + kWatchdogKey, kWatchdogFeed);
    bus.Flush();
    qz::platform::SleepMs(10);
    return true;
}

}  // namespace qz::targets

int32_t QZ32MCU::ResetAndHaltCPU() {
    return ResetAndHalt(Bus(), kAircrSysResetRequest, 0) ? 1 : 0;
}

// CoreRegisterImage is one array with the core words first and the floating-point words from
// kCoreRegisterWords on, which is why the second pointer lies inside it.
int32_t QZ32MCU::ReadCoreRegisters() {
    if (!Core().ReadArmRegisters(CoreRegisterImage, CoreRegisterImage + kCoreRegisterWords,
                                 kCoreRegisterMask)) {
        return Fail("Getting ARM core register failed.");
    }
    return 1;
}

// Sends back the whole masked image, so it has to be filled by ReadCoreRegisters before single
// words are changed; otherwise old contents go to the core.
int32_t QZ32MCU::WriteCoreRegisters() {
    if (!Core().WriteArmRegisters(CoreRegisterImage, CoreRegisterImage + kCoreRegisterWords,
                                  kCoreRegisterMask)) {
        return Fail("Setting ARM core register failed.");
    }
    return 1;
}

// Reads the registers anew and so overwrites CoreRegisterImage, including changes not yet written
// to the core. An empty string means that this read failed.
SimpleStr QZ32MCU::FormatCoreRegisters() {
    if (ReadCoreRegisters() == 0) {
        return SimpleStr();
    }
    // The special-register word (CONTROL, FAULTMASK, BASEPRI, PRIMASK) is not part of the image.
    uint32_t special[kCoreRegisterWords + 1] = {};
    // The mask names this one word and no floating-point register, so that pointer can be null.
    // The outcome is not judged, and the buffer starts zeroed.
    Core().ReadArmRegisters(special, nullptr, uint64_t{1} << kRegSpecial);
    const uint32_t* r = CoreRegisterImage;
    SimpleStr text;
    text = text + SimpleStr().Format("PC(R15) =  %08X, MSP =  %08X, \r\n", r[15], r[kImageMsp]);
    text = text +
           SimpleStr().Format("R0 =  %08X, R1 =  %08X, R2 =  %08X, R3 =  %08X, \r\n", r[0], r[1], r[2], r[3]);
    text = text +
           SimpleStr().Format("R4 =  %08X, R5 =  %08X, R6 =  %08X, R7 =  %08X, \r\n", r[4], r[5], r[6], r[7]);
    text = text + SimpleStr().Format("R8 =  %08X, R9 =  %08X, R10=  %08X, R11=  %08X, \r\n", r[8], r[9],
                                     r[10], r[11]);
    text = text + SimpleStr().Format("R12=  %08X, R13=  %08X, R14=  %08X,\r\n", r[12], r[13], r[14]);
    text = text + SimpleStr().Format("xPSR =  %08X, PSP =  %08X, \r\n", r[kImageXpsr], r[kImagePsp]);
    text = text + SimpleStr().Format("SpecialReg =  %08X,", special[kRegSpecial]);
    return text;
}

// Lets the core run after the reset, unlike ResetAndHaltCPU. The vector catch must go first, or a
// catch left by an earlier halt would stop the core at its reset vector.
int32_t QZ32MCU::ResetCPU() {
    if (ClearResetVectorCatch() == 0) {
        return 0;
    }
    uint32_t csw = 0;
    // The transfer address register is pointed at AIRCR, so the data register write at the end of
    // this method becomes the reset request.
    if (!Core().WriteAccessPort(kApTar, kAircr) || !Core().ReadAccessPort(kApCsw, csw)) {
        return 0;
    }
    const bool wordIncrement = (csw & kCswSizeMask) == kCswSize32 &&
                               (csw & kCswAddrIncMask) == kCswAddrIncSingle && (csw & kCswBit25) != 0;
    // The port's control word is written only if it does not already select word transfers with
    // increment. From 0x23000050 the mask keeps 0x40, and the word sent is 0x22000062.
    if (!wordIncrement && !Core().WriteAccessPort(kApCsw, (csw & kCswKeep) | kCswWordIncrement)) {
        return 0;
    }
    return Core().WriteAccessPort(kApDrwOrIdr, kAircrSysResetRequest) ? 1 : 0;
}

// A catch that is already clear counts as success and costs a single read. Otherwise the result is
// taken from the read-back, not from the write.
int32_t QZ32MCU::ClearResetVectorCatch() {
    uint32_t demcr = 0;
    if (!Bus().ReadWord(kDemcr, demcr)) {
        return 0;
    }
    if ((demcr & kDemcrVcCoreReset) == 0) {
        return 1;
    }
    // The write posted, its read-back sends it; nothing behind a failure.
    WriteBehindBus bus(Bus(), WriteBehindBus::OnFailure::Stop);
    bus.Post(kDemcr, demcr & ~kDemcrVcCoreReset);
    if (!bus.ReadWord(kDemcr, demcr)) {
        return Fail(bus.FailedPost() ? "Fail to write DEMCR." : "Fail to read DEMCR 2.");
    }
    return (demcr & kDemcrVcCoreReset) == 0 ? 1 : 0;
}

int32_t QZ32MCU::ClearDebugEnable() {
    uint32_t dhcsr = 0;
    Bus().ReadWord(kDhcsr, dhcsr);
    // The upper half of DHCSR reads as status but must be written as the key, and bit 0 is the
    // debug enable. A value of 0x01010001 therefore leaves nothing but the key.
    return Bus().WriteWord(kDhcsr, (dhcsr & 0xFFFE) | kDhcsrKey) ? 1 : 0;
}

// Returns 0 for a running core and for a failed read alike, so 0 alone does not prove that the
// core runs.
int32_t QZ32MCU::IsHaltCPU() {
    uint32_t dhcsr = 0;
    return Bus().ReadWord(kDhcsr, dhcsr) && (dhcsr & kDhcsrSHalt) != 0 ? 1 : 0;
}

// The value goes into DCRDR first, because the write to DCRSR starts the transfer; the other way
// round the core would take the data register's old contents.
int32_t QZ32MCU::WriteRegister(uint32_t value, uint32_t registerNumber) {
    if (registerNumber >= kCoreRegisterCount) {
        return 0;
    }
    // 1/0 as callers expect, but a write the probe refused is a failure.
    const bool written =
        Bus().WriteWord(kDcrdr, value) && Bus().WriteWord(kDcrsr, registerNumber | kDcrsrWrite);
    uint32_t dhcsr = 0;
    return written && Bus().ReadWord(kDhcsr, dhcsr) ? 1 : 0;
}

int32_t QZ32MCU::ReadRegister(uint32_t& value, uint32_t registerNumber) {
    if (registerNumber >= kCoreRegisterCount) {
        return 0;
    }
    // A register number without the write bit asks the core to copy that register into DCRDR. The
    // value may be fetched only once S_REGRDY reports the copy complete.
    Bus().WriteWord(kDcrsr, registerNumber);
    uint32_t dhcsr = 0;
    Bus().ReadWord(kDhcsr, dhcsr);
    if ((dhcsr & kDhcsrSRegRdy) == 0) {
        return 1;
    }
    // This is the library's own answer word passed on, in which 0 is the good answer, unlike the 1
    // that WriteRegister returns for success.
    return int32_t(Core().ReadWordAnswer(kDcrdr, value));
}

int32_t QZ32MCU::SetPC(uint32_t value) {
    return WriteRegister(value, kRegPc);
}
int32_t QZ32MCU::GetPC(uint32_t& value) {
    return ReadRegister(value, kRegPc);
}
int32_t QZ32MCU::SetMSP(uint32_t value) {
    return WriteRegister(value, kRegSp);
}
int32_t QZ32MCU::GetMSP(uint32_t& value) {
    return ReadRegister(value, kRegSp);
}

// The buffer needs room for 17 - firstIndex words whatever the mask names: from index 15, words 15
// and 16 land in buffer[0] and buffer[1]. The read also refreshes CoreRegisterImage.
int32_t QZ32MCU::ReadRegisters(uint32_t* buffer, uint32_t firstIndex, uint32_t registerMask) {
    // The image holds words 0 to 16 for the caller: an index past them copies nothing.
    constexpr uint32_t kLastCopied = 16;
    if (buffer == nullptr || firstIndex > registerMask || firstIndex > kLastCopied) {
        return 0;
    }
    if (!Core().ReadArmRegisters(CoreRegisterImage, CoreRegisterImage + kCoreRegisterWords, registerMask)) {
        return Fail("Getting ARM core register failed.");
    }
    for (uint32_t i = firstIndex; i <= kLastCopied; ++i) {
        buffer[i - firstIndex] = CoreRegisterImage[i];
    }
    return 1;
}

// Floating-point words come from CoreRegisterImage and not from the buffer, so a mask that names
// them sends what the image last held.
int32_t QZ32MCU::WriteRegisters(const uint32_t* buffer, uint32_t firstIndex, uint32_t registerMask) {
    if (buffer == nullptr || firstIndex > registerMask) {
        return 0;
    }
    // Only the words the mask names are read.
    if (!Core().WriteArmRegisters(buffer, CoreRegisterImage + kCoreRegisterWords, registerMask)) {
        return Fail("Setting ARM core register failed.");
    }
    return 1;
}

// Stops the window watchdog by switching off its clock in the clock-enable register; the
// watchdog's own registers are not touched.
int32_t QZ32MCU::StopWindowWatchdog() {
    return Bus().ModifyWord(kClockEnable, kClockEnableWindowWatchdog, 0) ? 1 : 0;
}

// The three ArmFreeWatchdog methods differ only in their defaults: this one supplies the
// oscillator register, the next the ten ready reads, and the last takes both from the caller.
int32_t QZ32MCU::ArmFreeWatchdog() {
    return ArmFreeWatchdogAt(kOscillator);
}

int32_t QZ32MCU::ArmFreeWatchdogAt(uint32_t oscillator) {
    return ArmFreeWatchdogWith(oscillator, kOscillatorReads);
}

int32_t QZ32MCU::ArmFreeWatchdogWith(uint32_t oscillator, int32_t oscillatorReads) {
    return ArmFreeWatchdogVia(*this, oscillator, oscillatorReads) ? 1 : 0;
}

int32_t QZ32MCU::FeedFreeWatchdog() {
    const qz::targets::BusAccess feed = FreeWatchdogFeed();
    return Bus().WriteWord(feed.address, feed.value) ? 1 : 0;
}

// Describes the feed without performing it, so that a direct feed and a caller sending the access
// itself share one address and key.
qz::targets::BusAccess QZ32MCU::FreeWatchdogFeed() const {
    return {qz::targets::BusAccess::Kind::WriteWord, ActiveFWDGTBase + kWatchdogKey, kWatchdogFeed};
}

// Sets bits 0 to 2, 8 and 9 of the debug control register and keeps the others.
// UnfreezePeripherals clears the same five, and DebugDeInit calls it before debug is shut down.
int32_t QZ32MCU::FreezePeripherals() {
    return Bus().ModifyAndReadBack(kDebugControl, 0, kDebugFreezeBits) ? 1 : 0;
}

int32_t QZ32MCU::UnfreezePeripherals() {
    return Bus().ModifyAndReadBack(kDebugControl, kDebugFreezeBits, 0) ? 1 : 0;
}
