// Code programmed into flash runs: the vector table and the code are fetched from flash after a
// reset, a step at a flash address executes it, and flash reprogrammed through the controller is
// what runs next (the emulator's translations of the old code are dropped).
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

constexpr uint32_t kFlashBase = 0x08000000;
constexpr uint32_t kFmc = 0x40022000;
constexpr uint32_t kResultAddress = 0x20000200;
constexpr uint32_t kMarker = 0xC0DEF1A5;

// Vector table and reset handler: stores a word at kResultAddress, then spins.
// ldr r0,[pc,#4]; ldr r1,[pc,#8]; str r1,[r0]; b .; literals.
std::vector<uint8_t> StoringImage(bool literalValue) {
    std::vector<uint8_t> image = {0x00, 0x10, 0x00, 0x20,   // MSP 0x20001000
                                  0x09, 0x00, 0x00, 0x08,   // reset handler 0x08000008, Thumb
                                  0x01, 0x48,               // ldr r0, =kResultAddress
                                  0x02, 0x49,               // ldr r1, =kMarker
                                  0x01, 0x60,               // str r1, [r0]
                                  0xFE, 0xE7,               // b .
                                  0x00, 0x02, 0x00, 0x20,   // kResultAddress
                                  0xA5, 0xF1, 0xDE, 0xC0};  // kMarker
    if (!literalValue) {
        image[10] = 0x42;  // movs r1, #0x42 in place of the literal load
        image[11] = 0x21;
    }
    return image;
}

class FlashExecutionTest : public ::testing::Test {
protected:
    FlashExecutionTest() : chip_(bus_, ClassicChipConfig{}), debugger_(bus_, chip_.Core()) {}

    // Erases the first page and programs `image` through the controller, as a host does.
    void Program(const std::vector<uint8_t>& image) {
        ErasePage(kFlashBase);
        ProgramAt(kFlashBase, image);
    }
    void Unlock() {
        debugger_.Write32(kFmc + classicfmc::kKey0, classicfmc::kUnlockKey1);
        debugger_.Write32(kFmc + classicfmc::kKey0, classicfmc::kUnlockKey2);
    }
    void ErasePage(uint32_t address) {
        Unlock();
        debugger_.Write32(kFmc + classicfmc::kCtl0, classicfmc::kCtlPer);
        debugger_.Write32(kFmc + classicfmc::kAddr0, address);
        debugger_.Write32(kFmc + classicfmc::kCtl0, classicfmc::kCtlPer | classicfmc::kCtlStart);
        WaitWhileBusy();
        debugger_.Write32(kFmc + classicfmc::kCtl0, 0);
    }
    void ProgramAt(uint32_t address, const std::vector<uint8_t>& image) {
        Unlock();
        debugger_.Write32(kFmc + classicfmc::kCtl0, classicfmc::kCtlPg);
        for (size_t i = 0; i < image.size(); i += 4) {
            const uint32_t word = uint32_t{image[i]} | uint32_t{image[i + 1]} << 8 |
                                  uint32_t{image[i + 2]} << 16 | uint32_t{image[i + 3]} << 24;
            ASSERT_TRUE(debugger_.Write32(address + static_cast<uint32_t>(i), word));
            WaitWhileBusy();
        }
        debugger_.Write32(kFmc + classicfmc::kCtl0, 0);
    }
    void WaitWhileBusy() {
        for (int i = 0; i < 100 && (debugger_.Read32(kFmc + classicfmc::kStat0) & classicfmc::kStatBusy);
             ++i) {
        }
    }
    // Reset without a vector catch and let the core run some slices.
    void ResetRun() {
        debugger_.Write32(kScsBase + kDemcrOffset, 0);
        debugger_.WriteDhcsr(kDhcsrCDebugEn);
        debugger_.Write32(kScsBase + kAircrOffset, kAircrVectKey | kAircrSysResetReq);
        for (int i = 0; i < 3; ++i) {
            debugger_.Dhcsr();
        }
    }
    void ResetRunHalt() {
        ResetRun();
        ASSERT_TRUE(debugger_.Halt());
    }

    MemoryBus bus_;
    ClassicChip chip_;
    SimDebugger debugger_;
};

TEST_F(FlashExecutionTest, ProgrammedImageRunsAfterResetAndSpinsInFlash) {
    Program(StoringImage(true));
    ResetRunHalt();
    EXPECT_EQ(debugger_.Read32(kResultAddress), kMarker);
    const uint32_t pc = debugger_.ReadRegister(kRegPc);
    EXPECT_GE(pc, kFlashBase + 8);
    EXPECT_LT(pc, kFlashBase + 16);
    EXPECT_FALSE(chip_.Core().LockedUp());
}

TEST_F(FlashExecutionTest, StepAtAFlashAddressExecutesTheInstruction) {
    Program(StoringImage(true));
    ASSERT_TRUE(debugger_.ResetAndHalt());
    ASSERT_EQ(debugger_.ReadRegister(kRegPc), kFlashBase + 8);
    ASSERT_TRUE(debugger_.Step());
    EXPECT_EQ(debugger_.ReadRegister(kRegR0), kResultAddress);
    EXPECT_EQ(debugger_.ReadRegister(kRegPc), kFlashBase + 10);
}

TEST_F(FlashExecutionTest, ReprogrammedFlashRunsTheNewCode) {
    Program(StoringImage(true));
    ResetRunHalt();
    ASSERT_EQ(debugger_.Read32(kResultAddress), kMarker);
    Program(StoringImage(false));
    ResetRunHalt();
    EXPECT_EQ(debugger_.Read32(kResultAddress), 0x42u);
}

// Erasing through the controller's registers alone (no write to the code's addresses) must drop
// the translated code: erased flash is no code, and the core locks up instead of storing again.
TEST_F(FlashExecutionTest, ErasedCodeIsNotRunFromOldTranslations) {
    const std::vector<uint8_t> vectors = {0x00, 0x10, 0x00, 0x20,
                                          0x01, 0x04, 0x00, 0x08};  // handler at 0x08000400
    const std::vector<uint8_t> code = {0x01, 0x48, 0x02, 0x49, 0x01, 0x60, 0xFE, 0xE7,
                                       0x00, 0x02, 0x00, 0x20, 0xA5, 0xF1, 0xDE, 0xC0};
    Program(vectors);
    ErasePage(kFlashBase + 0x400);
    ProgramAt(kFlashBase + 0x400, code);
    ResetRunHalt();
    ASSERT_EQ(debugger_.Read32(kResultAddress), kMarker);
    debugger_.Write32(kResultAddress, 0);
    ErasePage(kFlashBase + 0x400);
    ResetRun();
    EXPECT_TRUE(chip_.Core().LockedUp());
    EXPECT_EQ(debugger_.Read32(kResultAddress), 0u);
}

// A CPU store into flash is a program operation of the controller, not a plain memory write:
// without PG it faults (the core locks up) and the flash keeps its bytes.
TEST_F(FlashExecutionTest, CpuStoreIntoFlashWithoutProgrammingFaultsAndChangesNothing) {
    // movs r1,#0x42; ldr r0,=0x08000100; str r1,[r0]; b .
    const std::vector<uint8_t> code = {0x42, 0x21, 0x01, 0x48, 0x01, 0x60,
                                       0xFE, 0xE7, 0x00, 0x01, 0x00, 0x08};
    Program(StoringImage(true));
    ASSERT_TRUE(debugger_.Halt());
    ASSERT_TRUE(debugger_.WriteBlock(0x20000100, code));
    ASSERT_TRUE(debugger_.WriteRegister(kRegPc, 0x20000100));
    debugger_.Run();
    EXPECT_TRUE(chip_.Core().LockedUp());
    EXPECT_EQ(debugger_.Read32(kFlashBase + 0x100), 0xFFFFFFFFu);
}

// Code loaded into SRAM after the debugger wrote into flash (a routine swapped in after a direct
// program) runs as loaded: the translations of the code it replaced must go, though the written
// addresses span two memories.
TEST_F(FlashExecutionTest, SramCodeReplacedAfterAFlashWriteRunsTheNewCode) {
    // movs r1,#value; ldr r0,=kResultAddress; str r1,[r0]; b .
    auto code = [](uint8_t value) {
        return std::vector<uint8_t>{value, 0x21, 0x01, 0x48, 0x01, 0x60, 0xFE, 0xE7, 0x00, 0x02, 0x00, 0x20};
    };
    ASSERT_TRUE(debugger_.Halt());
    for (const uint8_t value : {uint8_t{0x11}, uint8_t{0x22}}) {
        SCOPED_TRACE(value);
        ASSERT_TRUE(debugger_.WriteBlock(0x20000100, code(value)));
        ASSERT_TRUE(debugger_.WriteRegister(kRegPc, 0x20000100));
        debugger_.Run();
        ASSERT_TRUE(debugger_.Halt());
        EXPECT_EQ(debugger_.Read32(kResultAddress), value);
        EXPECT_FALSE(chip_.Core().LockedUp());
        ProgramAt(kFlashBase + 0x800, {0x12, 0x34, 0x56, 0x78});  // while the core is halted
    }
}

}  // namespace
}  // namespace qz::sim
