// CPU control, core registers and watchdogs against the emulated core of the simulated chip.
#include <cstdio>
#include <memory>
#include <tuple>

#include "sim/chip/clock_unit.h"
#include "sim/chip/free_watchdog.h"
#include "targets/target_bus.h"
#include "tests/support/target_on_sim.h"

namespace qz::targets::test {
namespace {

using CpuControl = TargetOnSim;

// Lower bound used by the HaltErrorCodes hook: only debugger writes at or above it are counted,
// which takes in the core's debug registers and leaves out SRAM at 0x20000000.
constexpr uint32_t kSystemControlSpace = 0xE000E000;

// movs r0, #1; adds r0, #2; b . (Thumb)
const std::vector<uint8_t> kCounting = {0x01, 0x20, 0x02, 0x30, 0xFE, 0xE7};

// Loads the code at the SRAM base and points the halted core at it.
void LoadAndPoint(QZ32MCU& target) {
    // The halt comes first because the debug port reaches the core registers only while the core
    // is halted.
    ASSERT_EQ(target.HaltCPU(), 1);
    ASSERT_TRUE(ProbeBus().WriteBlock(kSram, kCounting.data(), uint32_t(kCounting.size())));
    // The whole image is read before three entries are changed, since WriteCoreRegisters puts the
    // image back and the other registers must keep their values.
    ASSERT_EQ(target.ReadCoreRegisters(), 1);
    target.CoreRegisterImage[15] = kSram;
    // Bit 24 of xPSR is the Thumb state bit; with it clear the core would fault on the first
    // instruction.
    target.CoreRegisterImage[16] |= 0x01000000;
    // Zero here means that a later 1 or 3 in r0 can only come from the loaded code.
    target.CoreRegisterImage[0] = 0;
    ASSERT_EQ(target.WriteCoreRegisters(), 1);
}

// One step must run only the first instruction; the run then finishes the code, whose last
// instruction branches to itself so that the state at the halt does not depend on timing.
TEST_F(CpuControl, HaltRunAndStep) {
    StartConnected();
    LoadAndPoint(*target_);
    EXPECT_EQ(target_->IsHaltCPU(), 1);
    ASSERT_EQ(target_->StepCPU(), 1);
    uint32_t pc = 0;
    uint32_t r0 = 0;
    // GetPC and ReadRegister return 0 on success, the reverse of HaltCPU, StepCPU and the image
    // calls, which return 1.
    EXPECT_EQ(target_->GetPC(pc), 0);
    EXPECT_EQ(pc, kSram + 2);
    EXPECT_EQ(target_->ReadRegister(r0, 0), 0);
    EXPECT_EQ(r0, 1u);
    EXPECT_EQ(target_->IsHaltCPU(), 1) << "a step ends halted";

    ASSERT_EQ(target_->RunCPU(), 1);
    EXPECT_EQ(target_->IsHaltCPU(), 0);
    ASSERT_EQ(target_->HaltCPU(), 1);
    EXPECT_EQ(target_->ReadRegister(r0, 0), 0);
    // The step left r0 at 1 and the run adds 2. However long the core then spins, r0 stays 3 and
    // the PC stays at the branch, 4 bytes in.
    EXPECT_EQ(r0, 3u);
    EXPECT_EQ(target_->GetPC(pc), 0);
    EXPECT_EQ(pc, kSram + 4) << "spinning in place";
}

TEST_F(CpuControl, ResetAndHaltStopsAtTheResetVectorAndResetRuns) {
    Start(ChipScenario());
    // A little-endian vector table: the initial stack pointer 0x20005000, then the reset vector
    // 0x20000001. Bit 0 of the vector selects Thumb state, so the PC reads back as 0x20000000.
    PutFlash(0, {0x00, 0x50, 0x00, 0x20, 0x01, 0x00, 0x00, 0x20});
    ASSERT_EQ(target_->ConnectProbe(), 1);
    ASSERT_EQ(target_->DebugInit(), 1);
    // The code is written before the reset, so the test also relies on SRAM keeping its contents
    // through it.
    ASSERT_TRUE(ProbeBus().WriteBlock(kSram, kCounting.data(), uint32_t(kCounting.size())));
    ASSERT_EQ(target_->ResetAndHaltCPU(), 1);
    uint32_t pc = 0;
    uint32_t msp = 0;
    EXPECT_EQ(target_->GetPC(pc), 0);
    // The PC is still at the first instruction, so the core stopped before running anything.
    EXPECT_EQ(pc, kSram);
    ASSERT_EQ(target_->ReadCoreRegisters(), 1);
    msp = target_->CoreRegisterImage[17];
    EXPECT_EQ(msp, 0x20005000u);

    // ResetCPU clears the vector catch and resets; the code then runs from the reset vector.
    uint32_t r0 = 0;
    // The value comes first, then the register number. 0x55 is a marker: the final 3 shows that
    // the code ran again from its movs.
    ASSERT_EQ(target_->WriteRegister(0x55, 0), 1);
    ASSERT_EQ(target_->ResetCPU(), 1);
    uint32_t demcr = 0;
    ASSERT_TRUE(ProbeBus().ReadWord(0xE000EDFC, demcr));
    // Bit 0 of DEMCR is the reset vector catch; left set, it would halt the core at the reset
    // vector.
    EXPECT_EQ(demcr & 1, 0u);
    EXPECT_EQ(target_->ClearResetVectorCatch(), 1);
    ASSERT_EQ(target_->RunCPU(), 1);
    ASSERT_EQ(target_->HaltCPU(), 1);
    EXPECT_EQ(target_->ReadRegister(r0, 0), 0);
    EXPECT_EQ(r0, 3u);
}

TEST_F(CpuControl, ACoreThatNeverHaltsGivesTheHaltErrorCodes) {
    StartConnected(ChipScenario(R"("faults": {"neverHalts": true})"));
    EXPECT_EQ(target_->HaltCPU(), 0);
    EXPECT_EQ(LastText(), "halt error code :8");
    // Emptied so that the second text can only come from ResetAndHaltCPU. Code 8 is for polls that
    // are answered but show no halt, while failing poll reads give code 7.
    texts_.clear();
    EXPECT_EQ(target_->ResetAndHaltCPU(), 0);
    EXPECT_EQ(LastText(), "halt error code :8");
    EXPECT_EQ(target_->IsHaltCPU(), 0);
}

// A data-register (DRW) access of the memory port that faults: the `nth` write or read from now
// on, and `times` after it (0: every one). The steps travel in one access list: the writes of the
// sequence that reach the chip are those before the failed access, none behind it.
struct HaltFault {
    const char* name;
    enum Operation { Halt, ResetAndHalt, Step } operation;
    // Picks the direction that `nth` counts: with true only reads count, with false only writes.
    bool read;
    uint32_t nth;
    uint32_t times;
    // Compared literally: code 1 has a space after the colon, the others have none.
    const char* text;
    size_t writesReached;
};

// TargetOnSim is already a test fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class HaltErrorCodes : public TargetOnSim, public ::testing::WithParamInterface<HaltFault> {};

TEST_P(HaltErrorCodes, NameTheStepThatFailed) {
    const HaltFault& c = GetParam();
    StartConnected();
    texts_.clear();
    sim::FaultRule rule;
    rule.kind = sim::FaultKind::Fault;
    rule.ap = true;
    rule.read = c.read;
    // Offset 0x0C of the memory access port is DRW, so writes that set up the transfer address do
    // not use up `nth`.
    rule.address = 0x0C;
    rule.nth = c.nth;
    rule.times = c.times;
    // Debug-register writes the chip took, from here on (shared: the bus outlives this body).
    auto writes = std::make_shared<std::vector<uint32_t>>();
    OnChip([writes](sim::PartChip&, sim::MemoryBus& bus) {
        bus.OnDebuggerWrite([writes](uint32_t address, uint8_t) {
            if (address >= kSystemControlSpace) {
                writes->push_back(address);
            }
        });
        return 0;
    });
    // Injected after connecting, so that `nth` counts from the operation's own first access.
    InjectTransferFault(rule);
    // Starts at the success value, so a case that runs no operation fails the check for 0.
    int32_t result = 1;
    switch (c.operation) {
        case HaltFault::Halt:
            result = target_->HaltCPU();
            break;
        case HaltFault::ResetAndHalt:
            result = target_->ResetAndHaltCPU();
            break;
        case HaltFault::Step:
            result = target_->StepCPU();
            break;
    }
    EXPECT_EQ(result, 0);
    EXPECT_EQ(LastText(), c.text);
    EXPECT_EQ(OnChip([writes](sim::PartChip&, sim::MemoryBus&) { return writes->size(); }), c.writesReached);
}

// The ResetAndHalt rows trace its order: halt write, read, vector catch write, reset request
// write, two reads, then the polls. So failing write 3 leaves 2 writes on the chip, and failing
// read 2 leaves 3. The poll rows use `times` 0 so that each further poll fails too. Step reads
// before it writes, hence 0 writes for StepRead.
INSTANTIATE_TEST_SUITE_P(
    Injected, HaltErrorCodes,
    ::testing::Values(
        HaltFault{"HaltWrite", HaltFault::Halt, false, 1, 1, "halt error code : 1", 0},
        HaltFault{"HaltPollReads", HaltFault::Halt, true, 1, 0, "halt error code :7", 1},
        HaltFault{"ResetHaltWrite", HaltFault::ResetAndHalt, false, 1, 1, "halt error code : 1", 0},
        HaltFault{"ResetFirstRead", HaltFault::ResetAndHalt, true, 1, 1, "halt error code :2", 1},
        HaltFault{"ResetCatchWrite", HaltFault::ResetAndHalt, false, 2, 1, "halt error code :3", 1},
        HaltFault{"ResetRequestWrite", HaltFault::ResetAndHalt, false, 3, 1, "halt error code :4", 2},
        HaltFault{"ResetRequestRead", HaltFault::ResetAndHalt, true, 2, 1, "halt error code :5", 3},
        HaltFault{"ResetStatusRead", HaltFault::ResetAndHalt, true, 3, 1, "halt error code :6", 3},
        HaltFault{"ResetPollReads", HaltFault::ResetAndHalt, true, 4, 0, "halt error code :7", 3},
        HaltFault{"StepRead", HaltFault::Step, true, 1, 1, "halt error code :2", 0},
        HaltFault{"StepWrite", HaltFault::Step, false, 2, 1, "halt error code : 1", 1}),
    [](const ::testing::TestParamInfo<HaltFault>& info) { return std::string(info.param.name); });

TEST_F(CpuControl, RegisterImageAndItsText) {
    StartConnected();
    LoadAndPoint(*target_);
    ASSERT_EQ(target_->ReadCoreRegisters(), 1);
    for (int i = 0; i <= 12; ++i) {
        target_->CoreRegisterImage[i] = 0x11111111u * uint32_t(i % 16);
    }
    target_->CoreRegisterImage[14] = 0xFFFFFFF9;
    // Entry 13 is not set by the test: the expected text shows this MSP value as R13 as well.
    target_->CoreRegisterImage[17] = 0x20004000;
    ASSERT_EQ(target_->WriteCoreRegisters(), 1);
    const SimpleStr text = target_->FormatCoreRegisters();
    char psp[16];
    // PSP is not set by the test, so its expected text is taken from the image.
    std::snprintf(psp, sizeof(psp), "%08X", target_->CoreRegisterImage[18]);
    EXPECT_EQ(std::string(text.GetText()),
              std::string("PC(R15) =  20000000, MSP =  20004000, \r\n"
                          "R0 =  00000000, R1 =  11111111, R2 =  22222222, R3 =  33333333, \r\n"
                          "R4 =  44444444, R5 =  55555555, R6 =  66666666, R7 =  77777777, \r\n"
                          "R8 =  88888888, R9 =  99999999, R10=  AAAAAAAA, R11=  BBBBBBBB, \r\n"
                          "R12=  CCCCCCCC, R13=  20004000, R14=  FFFFFFF9,\r\n"
                          "xPSR =  01000000, PSP =  ") +
                  psp + ", \r\nSpecialReg =  00000000,");
}

TEST_F(CpuControl, SingleRegistersAndRegisterBlocks) {
    StartConnected();
    LoadAndPoint(*target_);
    EXPECT_EQ(target_->WriteRegister(1, 20), 0) << "register 20 is refused";
    EXPECT_EQ(target_->SetMSP(0x20003000), 1);
    uint32_t msp = 0;
    EXPECT_EQ(target_->GetMSP(msp), 0);
    EXPECT_EQ(msp, 0x20003000u);

    uint32_t block[17] = {};
    // The mask has bits 0 to 16 set, but counting starts at index 16, so the first word delivered
    // is xPSR and not R0.
    EXPECT_EQ(target_->ReadRegisters(block, 16, 0x1FFFF), 1);
    EXPECT_EQ(block[0] & 0x01000000, 0x01000000u) << "one word: xPSR";
    EXPECT_EQ(target_->ReadRegisters(block, 17, 0x1FFFF), 0) << "an index past the image copies nothing";

    uint32_t values[17] = {};
    values[5] = 0xCAFEF00D;
    // The mask selects R5 alone, and its value is taken from values[5], not from the first
    // element.
    EXPECT_EQ(target_->WriteRegisters(values, 0, 1u << 5), 1);
    uint32_t r5 = 0;
    EXPECT_EQ(target_->ReadRegister(r5, 5), 0);
    EXPECT_EQ(r5, 0xCAFEF00Du);
}

TEST_F(CpuControl, RefusedRegisterWritesAreReported) {
    StartConnected(ChipScenario(R"("faults": {"registerWritesRefused": true})"));
    ASSERT_EQ(target_->HaltCPU(), 1);
    EXPECT_EQ(target_->WriteRegister(0x1234, 0), 0);
    // Reading still works under this fault, so the failure that follows belongs to the write.
    EXPECT_EQ(target_->ReadCoreRegisters(), 1);
    EXPECT_EQ(target_->WriteCoreRegisters(), 0);
    EXPECT_EQ(LastText(), "Setting ARM core register failed.");
}

TEST_F(CpuControl, RegistersThatNeverGetReadyFailTheImageRead) {
    StartConnected(ChipScenario(R"("faults": {"regReadyNeverSet": true})"));
    ASSERT_EQ(target_->HaltCPU(), 1);
    EXPECT_EQ(target_->ReadCoreRegisters(), 0);
    EXPECT_EQ(LastText(), "Getting ARM core register failed.");
    uint32_t value = 0;
    // Here 1 is the failure result.
    EXPECT_EQ(target_->ReadRegister(value, 0), 1) << "S_REGRDY clear";
    EXPECT_TRUE(target_->FormatCoreRegisters().IsEmpty());
}

TEST_F(CpuControl, WatchdogsAreArmedFedAndFrozen) {
    StartConnected();
    const uint32_t clockEnable = sim::clockunit::kDefaultBase + sim::clockunit::kApb1En;
    // Bit 0 is set as a bystander, to show that stopping the watchdog keeps the other clock bits.
    ASSERT_TRUE(ProbeBus().WriteWord(clockEnable, sim::clockunit::kApb1EnWwdgt | 1));
    EXPECT_EQ(target_->StopWindowWatchdog(), 1);
    uint32_t value = 0;
    ASSERT_TRUE(ProbeBus().ReadWord(clockEnable, value));
    EXPECT_EQ(value, 1u) << "only the window watchdog's clock bit goes";

    EXPECT_EQ(target_->ArmFreeWatchdog(), 1);
    auto watchdog = [this] {
        return OnChip([](sim::PartChip& chip, sim::MemoryBus&) {
            const sim::FreeWatchdog& w = chip.Chip().Watchdog();
            return std::make_tuple(w.Prescaler(), w.Reload(), w.Started(), w.Reloads());
        });
    };
    auto [prescaler, reload, started, reloads] = watchdog();
    EXPECT_EQ(prescaler, 7u);
    EXPECT_EQ(reload, 0xFFFu);
    EXPECT_FALSE(started);
    EXPECT_EQ(target_->FeedFreeWatchdog(), 1);
    // Compared with the count taken after arming, so reloads done by the arming itself do not
    // matter.
    EXPECT_EQ(std::get<3>(watchdog()), reloads + 1);

    EXPECT_EQ(target_->FreezePeripherals(), 1);
    ASSERT_TRUE(ProbeBus().ReadWord(0xE0042004, value));
    EXPECT_EQ(value & 0x307, 0x307u);
    EXPECT_EQ(target_->UnfreezePeripherals(), 1);
    ASSERT_TRUE(ProbeBus().ReadWord(0xE0042004, value));
    EXPECT_EQ(value & 0x307, 0u);
    EXPECT_EQ(target_->DebugDeInit(), 1);
}

}  // namespace
}  // namespace qz::targets::test
