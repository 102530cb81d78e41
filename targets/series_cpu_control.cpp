// Series variants of CPU control: the 3231 halts, the SRAM-size word of the sector series, and
// where each series keeps its debug-freeze bits.
#include "targets/arm_debug_regs.h"
#include "targets/classic/classic_series.h"
#include "targets/halt_sequence.h"
#include "targets/secondgen/second_gen_series.h"
#include "targets/sector/sector_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

// Read limits handed to WaitForHalt: 500 after the plain halt request of HaltCPU, 200 after either
// kind of reset.
constexpr int kHaltReads3231 = 500;
constexpr int kResetHaltReads = 200;

constexpr uint32_t kDebugControl = 0xE0042004;
constexpr uint32_t kDebugControl2 = 0xE0042008;
constexpr uint32_t kDebugControlHigh = 0xE0044004;
constexpr uint32_t kDebugControlHigh2 = 0xE0044008;
constexpr uint32_t kDebugControlPeripheral = 0x40015804;
constexpr uint32_t kFreezeCoreBits = 0x7;
constexpr uint32_t kFreezeTimerBits = 0x1800;
// 0x307 is bits 0 to 2 plus bits 8 and 9, all in one register, where the 3215 and 3219 split their
// freeze bits over two.
constexpr uint32_t kFreezeBits = 0x307;
// 0x307 without bit 2, so freezing or unfreezing a 32305L leaves that bit as it was found.
constexpr uint32_t kFreezeBits32305L = 0x303;
constexpr uint32_t kDebugClockEnable = 0x40021018;
constexpr uint32_t kDebugClockBit = 1u << 22;
constexpr uint32_t kSramSizeWord = 0x1FFF7A24;

// Sets (or clears) `bits` at `address` and reads the word back; 1 when all three succeed.
bool ChangeBits(TargetBus& bus, uint32_t address, uint32_t bits, bool set) {
    // Exactly one mask is non-zero: bits 0x7 with set false gives clear 0x7 and set 0, and the
    // other bits of the word are written back as read. The value read back is not compared, so 1
    // means that the transfers worked.
    return bus.ModifyAndReadBack(address, set ? 0 : bits, set ? bits : 0);
}

// Waits for S_HALT; only a failed last read counts as failure.
int32_t WaitForHaltLoosely(TargetBus& bus, int reads) {
    // Every other outcome of the wait answers 1, so a caller cannot take 1 as proof that the core
    // halted. Fail answers false, which becomes 0 here.
    return WaitForHalt(bus, reads) == HaltWait::LastReadFailed ? Fail("halt error code :7") : 1;
}

// The 3231 fails its reset request with code 9 and reads nothing back before the wait.
constexpr DebugStep kResetAndHaltSteps3231[] = {
    WriteStep(kDhcsr, kDhcsrHalt, "halt error code : 1"),
    ReadStep(kDhcsr, "halt error code :2"),
    WriteStep(kDemcr, kDemcrVcCoreReset, "halt error code :3"),
    WriteStep(kAircr, kAircrSysResetRequest, "halt error code :9"),
};

// The debug clock gate of the 3235 family opens around the freeze-bit change.
int32_t FreezeWithClockGate(TargetBus& bus, uint32_t debugControl, bool freeze) {
    // The gate must be open before the freeze bits are written, and a failure to open it leaves
    // them untouched. It stays open afterwards, while the freeze is in force.
    if (freeze) {
        return ChangeBits(bus, kDebugClockEnable, kDebugClockBit, true) &&
                       ChangeBits(bus, debugControl, kFreezeBits, true)
                   ? 1
                   : 0;
    }
    uint32_t gate = 0;
    // Only a successful read that shows bit 22 clear counts as closed. If the read fails, the
    // freeze bits are still cleared but the gate is neither opened nor closed.
    const bool wasClosed = bus.ReadWord(kDebugClockEnable, gate) && (gate & kDebugClockBit) == 0;
    if (wasClosed && !ChangeBits(bus, kDebugClockEnable, kDebugClockBit, true)) {
        return 0;
    }
    const bool cleared = ChangeBits(bus, debugControl, kFreezeBits, false);
    // Puts the gate back only if this call opened it, even when clearing the bits failed. After a
    // freeze the gate is normally found open and so stays open. The result of closing is ignored:
    // the answer speaks for the freeze bits alone.
    if (wasClosed) {
        ChangeBits(bus, kDebugClockEnable, kDebugClockBit, false);
    }
    return cleared ? 1 : 0;
}

}  // namespace

int32_t QZ32MCU_3231::HaltCPU() {
    if (!Bus().WriteWord(kDhcsr, kDhcsrHalt)) {
        return Fail("halt error code : 1");
    }
    return WaitForHaltLoosely(Bus(), kHaltReads3231);
}

// The steps run in table order, and a failed one ends the call with 0 before any wait. The vector
// catch in DEMCR has to be set before the reset request, since it is what stops the core as it
// comes out of reset.
int32_t QZ32MCU_3231::ResetAndHaltCPU() {
    if (!RunDebugSteps(Bus(), kResetAndHaltSteps3231)) {
        return 0;
    }
    return WaitForHaltLoosely(Bus(), kResetHaltReads);
}

int32_t QZ32MCU_3231::ResetCoreAndHalt() {
    uint32_t value = 0;
    if (!Bus().WriteWord(kDhcsr, kDhcsrHalt)) {
        return Fail("halt error code : 1");
    }
    if (!Bus().ReadWord(kDhcsr, value)) {
        return Fail("halt error code :2");
    }
    if (!Bus().WriteWord(kDemcr, kDemcrVcCoreReset)) {
        return Fail("halt error code :3");
    }
    // VECTRESET resets the core but not the peripherals, unlike the SYSRESETREQ that
    // ResetAndHaltCPU uses.
    if (!Bus().WriteWord(kAircr, kAircrVectReset)) {
        return Fail("halt error code :4");
    }
    // This read and the next one only have to succeed; their values are dropped. Each access has
    // its own code, so the text tells which one failed.
    if (!Bus().ReadWord(kAircr, value)) {
        return Fail("halt error code :5");
    }
    if (!Bus().ReadWord(kDhcsr, value)) {
        return Fail("halt error code :6");
    }
    return WaitForHaltLoosely(Bus(), kResetHaltReads);
}

int32_t QZ32MCU_3215::ReadSRAMSize() {
    uint32_t word = 0;
    // Goes through the access port directly: TAR takes the address first, then the data register
    // read fetches the word there. If either fails, SRAMKB keeps its old value.
    if (!Core().WriteAccessPort(kApTar, kSramSizeWord) || !Core().ReadAccessPort(kApDrwOrIdr, word)) {
        return 0;
    }
    // The size sits in the upper half-word: a word of 0x00800000 gives 128.
    SRAMKB = uint16_t(word >> 16);
    return 1;
}

// The second register is changed only if the first change succeeded, and a failure there does not
// undo the first.
int32_t QZ32MCU_3215::FreezePeripherals() {
    return ChangeBits(Bus(), kDebugControl, kFreezeCoreBits, true) &&
           ChangeBits(Bus(), kDebugControl2, kFreezeTimerBits, true);
}
int32_t QZ32MCU_3215::UnfreezePeripherals() {
    return ChangeBits(Bus(), kDebugControl, kFreezeCoreBits, false) &&
           ChangeBits(Bus(), kDebugControl2, kFreezeTimerBits, false);
}
// Same masks as the 3215, in a register pair 0x2000 higher.
int32_t QZ32MCU_3219::FreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlHigh, kFreezeCoreBits, true) &&
           ChangeBits(Bus(), kDebugControlHigh2, kFreezeTimerBits, true);
}
int32_t QZ32MCU_3219::UnfreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlHigh, kFreezeCoreBits, false) &&
           ChangeBits(Bus(), kDebugControlHigh2, kFreezeTimerBits, false);
}

int32_t QZ32MCU_32301::FreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlPeripheral, kFreezeBits, true);
}
int32_t QZ32MCU_32301::UnfreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlPeripheral, kFreezeBits, false);
}
int32_t QZ32MCU_32303::FreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlPeripheral, kFreezeBits, true);
}
int32_t QZ32MCU_32303::UnfreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlPeripheral, kFreezeBits, false);
}
int32_t QZ32MCU_32305::FreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlPeripheral, kFreezeBits, true);
}
int32_t QZ32MCU_32305::UnfreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlPeripheral, kFreezeBits, false);
}
int32_t QZ32MCU_32305L::FreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlPeripheral, kFreezeBits32305L, true);
}
int32_t QZ32MCU_32305L::UnfreezePeripherals() {
    return ChangeBits(Bus(), kDebugControlPeripheral, kFreezeBits32305L, false);
}

int32_t QZ32MCU_3235::FreezePeripherals() {
    return FreezeWithClockGate(Bus(), kDebugControlPeripheral, true);
}
int32_t QZ32MCU_3235::UnfreezePeripherals() {
    return FreezeWithClockGate(Bus(), kDebugControlPeripheral, false);
}
int32_t QZ32MCU_3237::FreezePeripherals() {
    return FreezeWithClockGate(Bus(), kDebugControlPeripheral, true);
}
int32_t QZ32MCU_3237::UnfreezePeripherals() {
    return FreezeWithClockGate(Bus(), kDebugControlPeripheral, false);
}
// Uses the same clock gate as the 3235 and 3237, but the freeze bits are in the higher debug
// register.
int32_t QZ32MCU_3239::FreezePeripherals() {
    return FreezeWithClockGate(Bus(), kDebugControlHigh, true);
}
int32_t QZ32MCU_3239::UnfreezePeripherals() {
    return FreezeWithClockGate(Bus(), kDebugControlHigh, false);
}
