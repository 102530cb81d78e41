// The Cortex-M core through its debug registers: run, halt, step, resets, vector catch, the
// register file, translation-cache flushing and the injected faults.
#include <gtest/gtest.h>

#include <vector>

#include "sim/chip/classic/classic_chip.h"
#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/core/cortex_m_regs.h"
#include "tests/sim/sim_debugger.h"

namespace qz::sim {
namespace {

using namespace cortexm;
using testing::SimDebugger;

// Drives an emulated Cortex-M core as a debug probe would, through its system control registers on
// the bus. Most tests halt the core, write a few Thumb instructions to SRAM, point PC at them,
// then run or step and look at registers and status bits. The core moves forward in slices as the
// debugger talks to it, so a test needs no threads or delays. The reset vector of the fixture
// leads to the same SRAM address, so a reset lands on the test code. The last tests build their
// own bus and core to vary SRAM size, lifetime and model.
constexpr uint32_t kCodeAddress = 0x20000100;
constexpr uint32_t kResetStack = 0x20004000;

// Thumb code used below.
const std::vector<uint8_t> kCountLoop = {0x01, 0x30, 0xFD, 0xE7};               // loop: adds r0, #1; b loop
const std::vector<uint8_t> kBreakpoint = {0x05, 0x21, 0x00, 0xBE, 0xFE, 0xE7};  // movs r1,#5; bkpt; b .
const std::vector<uint8_t> kStoreToHole = {0x4F, 0xF0, 0xC0, 0x42,
                                           0x10, 0x60, 0xFE, 0xE7};  // str to 0x60000000
const std::vector<uint8_t> kJumpToFlash = {0x4F, 0xF0, 0x00, 0x62,
                                           0x01, 0x32, 0x10, 0x47};  // bx 0x08000001: erased flash, undefined
const std::vector<uint8_t> kSelfReset = {
    0x42, 0x20, 0x02, 0x4B, 0x02, 0x4C, 0x1C, 0x60, 0xFE, 0xE7,
    0x00, 0x00, 0x0C, 0xED, 0x00, 0xE0, 0x04, 0x00, 0xFA, 0x05};  // AIRCR sysreset

class CortexMCoreTest : public ::testing::Test {
protected:
    CortexMCoreTest() : chip_(bus_, ClassicChipConfig{}), debugger_(bus_, chip_.Core()) {
        // Vector table in flash: the reset handler is a count loop in SRAM.
        PutFlashWord(0, kResetStack);
        // Bit 0 of the entry sets the Thumb state and is not part of the address: the vector
        // 0x20000101 starts execution at 0x20000100.
        PutFlashWord(4, kCodeAddress | 1);
        // The core takes its stack pointer and entry from the vector table at reset, so both words
        // must be in flash before this call.
        chip_.Core().PowerOnReset();
    }

    // Stores the word with its low byte first, as the core reads it: 0x20004000 becomes 00 40 00
    // 20. It writes the array directly, so no unlock, erase or program mode is needed, and old
    // values are simply replaced.
    void PutFlashWord(uint32_t offset, uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            chip_.Fmc().FlashBytes()[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    // Halts, loads code and points PC at it (the core stays halted).
    void LoadAndPoint(const std::vector<uint8_t>& code) {
        ASSERT_TRUE(debugger_.Halt());
        ASSERT_TRUE(debugger_.WriteBlock(kCodeAddress, code));
        ASSERT_TRUE(debugger_.WriteRegister(kRegPc, kCodeAddress));
        // R0 starts at 0 so that tests can read the loop count straight from it. The Thumb bit is
        // not set here; it comes from the reset vector.
        ASSERT_TRUE(debugger_.WriteRegister(kRegR0, 0));
    }

    // The bus is declared first because the chip and the debugger are built on it, and members are
    // destroyed in reverse order.
    MemoryBus bus_;
    ClassicChip chip_;
    SimDebugger debugger_;
};

TEST_F(CortexMCoreTest, RunningCoreAdvancesOnlyBySlices) {
    LoadAndPoint(kCountLoop);
    ASSERT_TRUE(debugger_.Run());
    ASSERT_TRUE(debugger_.Halt());
    const uint32_t afterOneRun = debugger_.ReadRegister(kRegR0);
    // Only a lower bound is checked, because the number of loop passes depends on how much the
    // core runs between the two calls.
    EXPECT_GT(afterOneRun, 0u);
    // Halted: further packets execute nothing.
    for (int i = 0; i < 5; ++i) {
        debugger_.Dhcsr();
    }
    EXPECT_EQ(debugger_.ReadRegister(kRegR0), afterOneRun);
    EXPECT_EQ(chip_.Core().RunSlice(), 0u);
}

TEST_F(CortexMCoreTest, HaltShowsSHaltAndCHaltAndRetireIsSticky) {
    LoadAndPoint(kCountLoop);
    debugger_.Run();
    const uint32_t running = debugger_.Dhcsr();
    EXPECT_EQ(running & kDhcsrSHalt, 0u);
    // S_RETIRE_ST tells that an instruction retired since the last read of DHCSR, and reading
    // clears it. The later read in Debug state therefore finds it clear.
    EXPECT_NE(running & kDhcsrSRetireSt, 0u);
    ASSERT_TRUE(debugger_.Halt());
    const uint32_t halted = debugger_.Dhcsr();
    EXPECT_EQ(halted & (kDhcsrSHalt | kDhcsrCHalt | kDhcsrCDebugEn),
              kDhcsrSHalt | kDhcsrCHalt | kDhcsrCDebugEn);
    EXPECT_EQ(halted & kDhcsrSRetireSt, 0u) << "no instruction retired while halted";
    EXPECT_NE(debugger_.Read32(kScsBase + kDfsrOffset) & kDfsrHalted, 0u);
}

TEST_F(CortexMCoreTest, DhcsrWriteWithoutKeyIsIgnored) {
    LoadAndPoint(kCountLoop);
    debugger_.Run();
    // A raw write with the same bits that WriteDhcsr sends elsewhere. Without the key in the upper
    // half word the whole write is dropped, so the core keeps running.
    debugger_.Write32(kScsBase + kDhcsrOffset, kDhcsrCDebugEn | kDhcsrCHalt);  // no key
    EXPECT_EQ(debugger_.Dhcsr() & kDhcsrSHalt, 0u);
    EXPECT_FALSE(chip_.Core().Halted());
}

TEST_F(CortexMCoreTest, StepExecutesExactlyOneInstruction) {
    LoadAndPoint(kCountLoop);
    // The loop has two instructions of two bytes. The first step adds (R0 = 1, PC + 2), the second
    // branches back to the start, and the third adds again (R0 = 2).
    ASSERT_TRUE(debugger_.Step());
    EXPECT_EQ(debugger_.ReadRegister(kRegR0), 1u);
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kCodeAddress + 2);
    ASSERT_TRUE(debugger_.Step());
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kCodeAddress);
    ASSERT_TRUE(debugger_.Step());
    EXPECT_EQ(debugger_.ReadRegister(kRegR0), 2u);
    EXPECT_NE(debugger_.Dhcsr() & kDhcsrCHalt, 0u) << "a step ends in Debug state with C_HALT set";
}

TEST_F(CortexMCoreTest, SystemResetWithVectorCatchHaltsAtResetVector) {
    LoadAndPoint(kCountLoop);
    // A stack pointer that differs from the vector table, so the check below can tell that the
    // reset loaded it anew.
    debugger_.WriteRegister(kRegMsp, 0x20001234);
    debugger_.Dhcsr();  // clears the reset sticky bit of power-on
    ASSERT_TRUE(debugger_.ResetAndHalt());
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kCodeAddress);
    EXPECT_EQ(debugger_.ReadRegister(kRegMsp), kResetStack);
    // After reset only the Thumb bit is set in xPSR; flags and exception number are zero.
    EXPECT_EQ(debugger_.ReadRegister(kRegXpsr), kXpsrThumb);
    EXPECT_NE(debugger_.Read32(kScsBase + kDfsrOffset) & kDfsrVCatch, 0u);
}

TEST_F(CortexMCoreTest, ResetStickyBitSetByResetAndClearedByRead) {
    // The first read takes away the sticky bit left by power-on. Without it the check on the next
    // line would fail.
    debugger_.Dhcsr();
    EXPECT_EQ(debugger_.Dhcsr() & kDhcsrSResetSt, 0u);
    debugger_.Write32(kScsBase + kAircrOffset, kAircrVectKey | kAircrSysResetReq);
    EXPECT_NE(debugger_.Dhcsr() & kDhcsrSResetSt, 0u);
    EXPECT_EQ(debugger_.Dhcsr() & kDhcsrSResetSt, 0u);
}

TEST_F(CortexMCoreTest, ResetWithoutVectorCatchOrHaltRequestRunsTheApplication) {
    ASSERT_TRUE(debugger_.Halt());
    debugger_.WriteBlock(kCodeAddress, kCountLoop);
    // Clearing DEMCR turns vector catch off, and Run drops the halt request. Either one left on
    // would stop the core at the reset vector.
    debugger_.Write32(kScsBase + kDemcrOffset, 0);
    debugger_.Run();
    debugger_.Write32(kScsBase + kAircrOffset, kAircrVectKey | kAircrSysResetReq);
    EXPECT_EQ(debugger_.Dhcsr() & kDhcsrSHalt, 0u);
    ASSERT_TRUE(debugger_.Halt());
    // A count above zero shows that the loop in SRAM outlived the reset and was entered through
    // the vector table.
    EXPECT_GT(debugger_.ReadRegister(kRegR0), 0u);
}

TEST_F(CortexMCoreTest, HaltRequestSurvivesResetAndHaltsBeforeTheFirstInstruction) {
    ASSERT_TRUE(debugger_.Halt());
    debugger_.WriteBlock(kCodeAddress, kCountLoop);
    debugger_.Write32(kScsBase + kDemcrOffset, 0);
    // DFSR bits clear by writing 1. Starting from zero lets the last check demand HALTED alone,
    // which proves that the stop came from the halt request and not from vector catch.
    debugger_.Write32(kScsBase + kDfsrOffset, kDfsrBits);
    // Run is not called before this reset, so C_HALT is still set when the core comes out of it.
    debugger_.Write32(kScsBase + kAircrOffset, kAircrVectKey | kAircrSysResetReq);
    EXPECT_NE(debugger_.Dhcsr() & kDhcsrSHalt, 0u);
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kCodeAddress);
    EXPECT_EQ(debugger_.ReadRegister(kRegR0), 0u);
    EXPECT_EQ(debugger_.Read32(kScsBase + kDfsrOffset), kDfsrHalted);
}

TEST_F(CortexMCoreTest, AircrWithoutKeyDoesNotReset) {
    debugger_.Dhcsr();
    debugger_.Write32(kScsBase + kAircrOffset, kAircrSysResetReq);
    EXPECT_EQ(debugger_.Dhcsr() & kDhcsrSResetSt, 0u);
    // The key field reads back as a different value from the one a write needs, so writing back a
    // value just read from AIRCR cannot reset the core.
    EXPECT_EQ(debugger_.Read32(kScsBase + kAircrOffset) & kAircrKeyMask, kAircrVectKeyStat);
}

TEST_F(CortexMCoreTest, CoreOnlyResetKeepsPeripheralsSystemResetDoesNot) {
    const uint32_t ctl0 = classicfmc::kDefaultBase + classicfmc::kCtl0;
    // An unlocked flash bank serves as the marker: LK clear means the controller kept its state,
    // LK set means it was reset.
    debugger_.Write32(classicfmc::kDefaultBase + classicfmc::kKey0, classicfmc::kUnlockKey1);
    debugger_.Write32(classicfmc::kDefaultBase + classicfmc::kKey0, classicfmc::kUnlockKey2);
    ASSERT_EQ(debugger_.Read32(ctl0) & classicfmc::kCtlLk, 0u);

    debugger_.WriteDhcsr(kDhcsrCDebugEn | kDhcsrCHalt);
    // Vector catch stops the core at the entry after the core-only reset, before any instruction
    // there runs.
    debugger_.Write32(kScsBase + kDemcrOffset, kDemcrVcCoreReset);
    debugger_.Write32(kScsBase + kAircrOffset, kAircrVectKey | kAircrVectReset);
    ASSERT_TRUE(debugger_.WaitForHalt(10));
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kCodeAddress);
    EXPECT_EQ(debugger_.Read32(ctl0) & classicfmc::kCtlLk, 0u) << "core-only reset left the controller alone";

    ASSERT_TRUE(debugger_.ResetAndHalt());
    EXPECT_NE(debugger_.Read32(ctl0) & classicfmc::kCtlLk, 0u) << "system reset locks the controller again";
}

TEST_F(CortexMCoreTest, SoftwareSystemResetTakesEffectAfterTheInstruction) {
    LoadAndPoint(kSelfReset);
    // Armed before Run, because here the reset comes from the running code and the debugger has no
    // chance to step in between.
    debugger_.Write32(kScsBase + kDemcrOffset, kDemcrVcCoreReset);
    debugger_.Dhcsr();
    debugger_.Run();
    ASSERT_TRUE(debugger_.WaitForHalt(10));
    // The code starts at this address too, but it runs on from there, so finding PC back here
    // shows that the reset happened.
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kCodeAddress) << "vector catch after the self reset";
    EXPECT_EQ(debugger_.ReadRegister(kRegR0), 0u) << "registers reset";
}

TEST_F(CortexMCoreTest, RegisterFileRoundTripsEverySelector) {
    ASSERT_TRUE(debugger_.Halt());
    struct Case {
        uint32_t selector;
        uint32_t value;
    };
    std::vector<Case> cases;
    for (uint32_t r = 0; r <= 12; ++r) {
        // The register number is part of the value, for example 0x11110003 for R3, so a transfer
        // that reached another register would show up.
        cases.push_back({r, 0x11110000u + r});
    }
    cases.push_back({kRegLr, 0x20000235});
    cases.push_back({kRegMsp, 0x20003FF0});
    cases.push_back({kRegPsp, 0x20002FF0});
    cases.push_back({kRegXpsr, 0x81000000});
    cases.push_back({kRegSpecial, 0x00000001});  // PRIMASK
    // One selector packs the mask registers by byte: 0xA0 in bits 15 to 8 is BASEPRI and 1 in bits
    // 23 to 16 is FAULTMASK. CONTROL, the top byte, stays 0 in both cases, which keeps MSP as the
    // stack pointer for the R13 check below.
    cases.push_back({kRegSpecial, 0x0001A000});  // FAULTMASK, BASEPRI
    cases.push_back({kRegFpscr, 0x03C00000});
    for (uint32_t s = kRegS0; s <= kRegS31; ++s) {
        cases.push_back({s, 0x3F800000u + s});
    }
    for (const Case& c : cases) {
        ASSERT_TRUE(debugger_.WriteRegister(c.selector, c.value)) << c.selector;
        uint32_t read = 0;
        ASSERT_TRUE(debugger_.ReadRegister(c.selector, read)) << c.selector;
        EXPECT_EQ(read, c.value) << "selector " << c.selector;
    }
    // R13 is the stack pointer in use: MSP while CONTROL.SPSEL is 0.
    EXPECT_EQ(debugger_.ReadRegister(kRegSp), 0x20003FF0u);
    debugger_.WriteRegister(kRegPc, 0x20000201);
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), 0x20000200u) << "bit 0 is not part of the return address";
}

TEST_F(CortexMCoreTest, RegisterTransferNeedsDebugState) {
    LoadAndPoint(kCountLoop);
    debugger_.Run();
    uint32_t value = 0;
    // The transfer is refused while the core runs: the helper returns false, and S_REGRDY stays
    // clear.
    EXPECT_FALSE(debugger_.ReadRegister(kRegR0, value));
    EXPECT_EQ(debugger_.Dhcsr() & kDhcsrSRegRdy, 0u);
}

TEST_F(CortexMCoreTest, InjectedRegReadyNeverSet) {
    ASSERT_TRUE(debugger_.Halt());
    chip_.Core().Faults().regReadyNeverSet = true;
    uint32_t value = 0;
    EXPECT_FALSE(debugger_.ReadRegister(kRegPc, value));
    // Taking the fault away is enough for transfers to work again, with no reset or new halt.
    chip_.Core().Faults().regReadyNeverSet = false;
    EXPECT_TRUE(debugger_.ReadRegister(kRegPc, value));
}

TEST_F(CortexMCoreTest, InjectedCoreThatNeverHalts) {
    LoadAndPoint(kCountLoop);
    debugger_.Run();
    chip_.Core().Faults().neverHalts = true;
    // The limit of 50 bounds the wait; without one, a core that never halts would hang the test.
    // The same goes for the reset below.
    EXPECT_FALSE(debugger_.Halt(50));
    EXPECT_FALSE(debugger_.ResetAndHalt(50));
    chip_.Core().Faults().neverHalts = false;
    EXPECT_TRUE(debugger_.Halt());
}

TEST_F(CortexMCoreTest, DebuggerWriteOverCodeIsExecutedNextRun) {
    LoadAndPoint(kCountLoop);
    ASSERT_TRUE(debugger_.Step());  // the loop is now translated
    // The second step takes the branch, so PC is back on the add that is about to be replaced.
    ASSERT_TRUE(debugger_.Step());
    // Replace "adds r0, #1" with "adds r0, #2" while halted.
    ASSERT_TRUE(debugger_.WriteBlock(kCodeAddress, std::vector<uint8_t>{0x02, 0x30}));
    ASSERT_TRUE(debugger_.Step());
    // One from the old instruction plus two from the new one. A stale translation would add 1 and
    // give 2.
    EXPECT_EQ(debugger_.ReadRegister(kRegR0), 3u);
}

TEST_F(CortexMCoreTest, BreakpointHaltsAtTheBkptWhenDebugging) {
    LoadAndPoint(kBreakpoint);
    debugger_.Run();
    ASSERT_TRUE(debugger_.WaitForHalt(5));
    // PC stays on the breakpoint instruction itself, two bytes in, and is not moved past it. The 5
    // in R1 shows that the instruction before it was executed.
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kCodeAddress + 2);
    EXPECT_EQ(debugger_.ReadRegister(1), 5u);
    EXPECT_NE(debugger_.Read32(kScsBase + kDfsrOffset) & kDfsrBkpt, 0u);
}

TEST_F(CortexMCoreTest, FaultsLockTheCoreUpAndAHaltStillWorks) {
    for (const auto& code : {kStoreToHole, kJumpToFlash}) {
        LoadAndPoint(code);
        debugger_.Run();
        EXPECT_NE(debugger_.Dhcsr() & kDhcsrSLockup, 0u);
        EXPECT_TRUE(chip_.Core().LockedUp());
        // The halt brings the core out of lockup into Debug state, which the second pass needs to
        // load its code and set registers.
        EXPECT_TRUE(debugger_.Halt());
    }
}

TEST_F(CortexMCoreTest, ThumbBitClearFaultsUntilTheDebuggerSetsIt) {
    // The vector without bit 0 gives the right address but a clear Thumb bit, and this core can
    // execute only Thumb code. The next reset picks the new entry up.
    PutFlashWord(4, kCodeAddress);  // reset entry without the Thumb bit
    ASSERT_TRUE(debugger_.ResetAndHalt());
    ASSERT_TRUE(debugger_.WriteBlock(kCodeAddress, kCountLoop));
    EXPECT_EQ(debugger_.ReadRegister(kRegXpsr) & kXpsrThumb, 0u);
    debugger_.Run();
    EXPECT_NE(debugger_.Dhcsr() & kDhcsrSLockup, 0u);
    ASSERT_TRUE(debugger_.Halt());
    // Only xPSR and the counter change here. The same code at the same address now runs, so the
    // missing Thumb bit was the whole cause of the lockup.
    debugger_.WriteRegister(kRegXpsr, debugger_.ReadRegister(kRegXpsr) | kXpsrThumb);
    debugger_.WriteRegister(kRegR0, 0);
    debugger_.Run();
    ASSERT_TRUE(debugger_.Halt());
    EXPECT_GT(debugger_.ReadRegister(kRegR0), 0u);
}

TEST_F(CortexMCoreTest, HeldInResetTheCoreDoesNotRunAndReleaseHonoursVectorCatch) {
    LoadAndPoint(kCountLoop);
    debugger_.Run();
    chip_.Core().SetResetLine(true);
    // Debug registers take writes while the reset line is held, so halt request and vector catch
    // can be prepared before the release.
    debugger_.WriteDhcsr(kDhcsrCDebugEn | kDhcsrCHalt);
    debugger_.Write32(kScsBase + kDemcrOffset, kDemcrVcCoreReset);
    const uint32_t held = debugger_.Dhcsr();
    EXPECT_NE(held & kDhcsrSResetSt, 0u);
    // S_HALT stays clear although C_HALT was requested: the core enters Debug state only after the
    // line is released, and then stops at the entry with nothing executed.
    EXPECT_EQ(held & kDhcsrSHalt, 0u);
    EXPECT_EQ(chip_.Core().RunSlice(), 0u);
    chip_.Core().SetResetLine(false);
    ASSERT_TRUE(debugger_.WaitForHalt(5));
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kCodeAddress);
}

TEST_F(CortexMCoreTest, BlankFlashLocksUpAfterReset) {
    PutFlashWord(0, 0xFFFFFFFF);
    PutFlashWord(4, 0xFFFFFFFF);
    chip_.Core().PowerOnReset();
    // One slice is enough, since the erased words give neither a usable stack nor a usable entry
    // point.
    chip_.Core().RunSlice();
    EXPECT_TRUE(chip_.Core().LockedUp());
    // The system control registers still answer a debugger while the core is locked up.
    EXPECT_EQ(debugger_.Read32(kScsBase + kCpuidOffset), kCpuidCortexM3);
}

}  // namespace
}  // namespace qz::sim

namespace qz::sim {
namespace {

// 6 KB of SRAM: the first 4 KB are mapped straight into the emulator, the rest goes through
// the bus; the CPU reaches both alike.
TEST(CortexMCoreSramTest, SramTailBeyondWholePagesIsReachable) {
    MemoryBus bus;
    ClassicChipConfig config;
    // The tail runs from 0x20001000 to 0x200017FF, and the test address 0x20001400 lies inside it,
    // 5 KB from the start.
    config.sramSize = 6 * 1024;
    ClassicChip chip(bus, config);
    testing::SimDebugger debugger(bus, chip.Core());
    const std::vector<uint8_t> code = {0x41, 0xF2, 0x00, 0x41, 0xC2, 0xF2, 0x00, 0x01,
                                       0x08, 0x60, 0x0A, 0x68, 0xFE, 0xE7};  // str r0/ldr r2 at 0x20001400
    ASSERT_TRUE(debugger.Halt());
    ASSERT_TRUE(debugger.WriteBlock(0x20000100, code));
    debugger.WriteRegister(cortexm::kRegPc, 0x20000100);
    // The flash of this chip has no vector table, so the reset gave no valid entry and the Thumb
    // bit has to be set by hand.
    debugger.WriteRegister(cortexm::kRegXpsr, cortexm::kXpsrThumb);
    debugger.WriteRegister(cortexm::kRegR0, 0xCAFEF00D);
    debugger.Run();
    ASSERT_TRUE(debugger.Halt());
    EXPECT_FALSE(chip.Core().LockedUp());
    // The debugger's read over the bus proves the store, and R2 proves that the CPU loads the same
    // value back. Both must agree for the two paths to share one memory.
    EXPECT_EQ(debugger.Read32(0x20001400), 0xCAFEF00Du);
    EXPECT_EQ(debugger.ReadRegister(2), 0xCAFEF00Du);
}

}  // namespace
}  // namespace qz::sim

namespace qz::sim {
namespace {

TEST(CortexMCoreLifetimeTest, BusOutlivingTheCoreFaultsInsteadOfTouchingIt) {
    MemoryBus bus;
    bus.Map(0x20000000, 0x1000, std::make_shared<RamDevice>(0x1000));
    {
        // The core is destroyed at the end of this block while the bus keeps its control space
        // mapped. That device must then answer with a fault and not reach for the lost core.
        CortexMCore core(bus);
        bus.Map(cortexm::kScsBase, cortexm::kScsSize, core.SystemControlSpace());
    }
    uint32_t value = 0;
    EXPECT_EQ(bus.Read(cortexm::kScsBase + cortexm::kDhcsrOffset, 4, value), BusStatus::Fault);
    EXPECT_EQ(bus.Write(0x20000000, 4, 1), BusStatus::Ok) << "the write observer is gone quietly";
}

}  // namespace
}  // namespace qz::sim

namespace qz::sim {
namespace {

TEST(CortexMCoreModelTest, CortexM4CoreRunsTheRoutinesCodeToo) {
    MemoryBus bus;
    ClassicChipConfig config;
    // The model is chosen by its CPUID value alone; the rest of the configuration stays at its
    // defaults.
    config.core.cpuid = cortexm::kCpuidCortexM4;
    ClassicChip chip(bus, config);
    testing::SimDebugger debugger(bus, chip.Core());
    EXPECT_EQ(debugger.Read32(cortexm::kScsBase + cortexm::kCpuidOffset), cortexm::kCpuidCortexM4);
    ASSERT_TRUE(debugger.Halt());
    // The address and the loop come from the first unnamed namespace, which is one and the same
    // namespace throughout a source file.
    ASSERT_TRUE(debugger.WriteBlock(kCodeAddress, kCountLoop));
    debugger.WriteRegister(cortexm::kRegPc, kCodeAddress);
    debugger.WriteRegister(cortexm::kRegXpsr, cortexm::kXpsrThumb);
    debugger.WriteRegister(cortexm::kRegR0, 0);
    debugger.Run();
    ASSERT_TRUE(debugger.Halt());
    // The count shows that the loop ran, and the lockup check after it that no fault ended the
    // run.
    EXPECT_GT(debugger.ReadRegister(cortexm::kRegR0), 0u);
    EXPECT_FALSE(chip.Core().LockedUp());
}

}  // namespace
}  // namespace qz::sim
