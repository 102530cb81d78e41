// The RISC-V back end end to end against the simulated DTM, debug module 0.13 and RV32 hart:
// over plain JTAG scans on HID probes (chains of one and two devices) and over the probe's
// vendor commands on bulk probes; the module's edge cases and injected faults.
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

#include "platform/lock_file.h"

#include "probe/device_oper.h"
#include "probe/probe_session.h"
#include "probe/riscv_debug_module.h"
#include "sim/firmware/debug_side.h"
#include "sim/riscv/riscv_firmware.h"
#include "sim/usb/usb_bus.h"
#include "tests/support/probe_test_support.h"

namespace qz::probe::testing {
namespace {

using Bytes = std::vector<uint8_t>;
using qz::sim::RiscvSide;

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kErrorRegion = 0x40000000;
constexpr uint32_t kDcsr = 2033;
constexpr uint32_t kDpc = 2034;
constexpr uint32_t kDcsrStep = 0x4;
constexpr int kJtag = 0;

struct Carrier {
    const char* name;
    const char* transport;
    const char* chain;  // the jtagChain devices
    int dtmDevice;      // the device the host selects
};

void PrintTo(const Carrier& c, std::ostream* os) {
    *os << c.name;
}

const Carrier kHidOne{"hid_one_device", "hid", R"([{"riscvDtm": true, "idcode": "0x1E100C5B"}])", 0};
const Carrier kHidTwo{
    "hid_two_devices", "hid",
    R"([{"irLength": 4, "idcode": "0x4BA00477"}, {"riscvDtm": true, "idcode": "0x1E200A6D"}])", 1};
const Carrier kHidTwoDtmFirst{
    "hid_two_devices_dtm_first", "hid",
    R"([{"riscvDtm": true, "idcode": "0x1E100C5B"}, {"irLength": 6, "idcode": "0x2000563D"}])", 0};
const Carrier kBulk{"bulk", "bulk", R"([{"riscvDtm": true, "idcode": "0x1E100C5B"}])", 0};
const Carrier kBulkTwo{
    "bulk_two_devices", "bulk",
    R"([{"irLength": 4, "idcode": "0x4BA00477"}, {"riscvDtm": true, "idcode": "0x1E200A6D"}])", 1};

std::string TargetOf(const std::string& chain, const std::string& riscvKeys, const std::string& extra) {
    return std::string(R"("target": {"swj": false, "jtagChain": )") + chain +
           R"(, "memory": [{"kind": "ram", "base": "0x20000000", "size": "0x4000"},
                           {"kind": "error", "base": "0x40000000", "size": "0x1000"}],
              "riscv": {)" +
           riscvKeys + "}" + (extra.empty() ? "" : ", " + extra) + "}";
}

class RiscvSimTest : public ProbeLibraryTest {
protected:
    // Opens a probe of carrier `c`, configures JTAG and scans the chain; `init` also runs the
    // RISC-V debug initialisation and expects it to succeed.
    void Start(const Carrier& c, const std::string& riscvKeys = {}, bool init = true,
               const std::string& probeExtra = {}, const std::string& targetExtra = {}) {
        carrier_ = c;
        std::string probe = TargetOf(c.chain, riscvKeys, targetExtra);
        if (!probeExtra.empty()) {
            probe += ", " + probeExtra;
        }
        sim_ = std::make_unique<SimFixture>(ScenarioOf({Probe(c.transport, "R1", probe)}));
        OpenProbe("R1");
        ASSERT_EQ(HIDDev_DAP_Configure(kJtag, 4000000), 0u);
        ListChain();
        if (init) {
            ASSERT_EQ(QZDAP_DebugInit(1), 0u);
        }
    }
    void ListChain() {
        uint32_t ids[256] = {};
        int32_t count = 0;
        ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
        ASSERT_EQ(QZDAP_SelectJtagDevice(carrier_.dtmDevice), 0u);
    }
    void TearDown() override {
        HIDDev_Close();
        ProbeLibraryTest::TearDown();
        sim_.reset();
    }
    // Runs `fn` on the probe's RISC-V side while no request is served.
    template <typename Fn>
    void OnSide(Fn fn) {
        sim_->Sim().WithBus(
            [&](qz::sim::UsbBus& bus) { fn(bus.FindBySerial("R1")->Firmware().State<RiscvSide>()); });
    }
    uint32_t BusWord(uint32_t address) {
        uint32_t value = 0;
        sim_->Sim().WithBus(
            [&](qz::sim::UsbBus& bus) { qz::sim::FindDebugSide(bus, "R1")->bus->Read(address, 4, value); });
        return value;
    }
    // Vendor requests of one command byte the host sent to the bulk probe since the last clear.
    std::vector<Bytes> Requests(uint8_t command) {
        std::vector<Bytes> found;
        for (const Bytes& w : sim_->Writes("R1")) {
            if (!w.empty() && w[0] == command) {
                found.push_back(w);
            }
        }
        return found;
    }
    bool Hid() const { return std::string(carrier_.transport) == "hid"; }

    Carrier carrier_{};
    std::unique_ptr<SimFixture> sim_;
};

class RiscvCarrierTest : public RiscvSimTest, public ::testing::WithParamInterface<Carrier> {};

INSTANTIATE_TEST_SUITE_P(Carriers, RiscvCarrierTest,
                         ::testing::Values(kHidOne, kHidTwo, kHidTwoDtmFirst, kBulk),
                         [](const auto& info) { return std::string(info.param.name); });

// Loads a loop in which x5 counts up forever (addi x5, x5, 1; j -4) with dpc on it, so that the
// hart runs until it is halted.
void LoadCountingLoop() {
    const Bytes loop{0x93, 0x82, 0x12, 0x00, 0x6F, 0xF0, 0xDF, 0xFF};
    uint32_t at = kRam + 0x200;
    ASSERT_EQ(QZDAP_WriteMem(&at, const_cast<uint8_t*>(loop.data()), 8, 1), 0u);
    uint32_t pc = kRam + 0x200;
    ASSERT_EQ(QZDAP_RISCV013_WriteRegister(&pc, kDpc), 0u);
}

TEST_P(RiscvCarrierTest, DebugInitActivatesTheModuleAndHaltsTheHart) {
    Start(GetParam());
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 0u);
    OnSide([](RiscvSide& side) {
        EXPECT_TRUE(side.hart->Halted());
        EXPECT_EQ(side.module->Dmcontrol() & 1u, 1u);  // dmactive
        EXPECT_EQ((side.module->Dmcontrol() >> 16) & 0x3FF, 0u) << "hart 0 stays selected";
    });
    uint32_t dpc = 0;
    ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&dpc, kDpc), 0u);
    OnSide([&](RiscvSide& side) {
        uint32_t simDpc = 0;
        side.hart->ReadRegister(0x7B1, simDpc);
        EXPECT_EQ(dpc, simDpc);
    });
}

TEST_P(RiscvCarrierTest, RegistersByTheirNumbers) {
    Start(GetParam());
    // x5, f0 (33) and the CSR mscratch (65 + 0x340) take a value and give it back.
    for (uint32_t regno : {5u, 31u, 33u, 64u, 65u + 0x340u}) {
        SCOPED_TRACE(regno);
        uint32_t value = 0x12345678u ^ regno;
        ASSERT_EQ(QZDAP_RISCV013_WriteRegister(&value, regno), 0u);
        uint32_t back = 0;
        ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&back, regno), 0u);
        EXPECT_EQ(back, value);
    }
    uint32_t dcsr = 0;
    ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&dcsr, kDcsr), 0u);
    EXPECT_EQ(dcsr >> 28, 4u);  // xdebugver of a 0.13 hart
    // 32 is abstract register number 0 (a CSR this hart does not have): the command fails.
    uint32_t none = 0;
    EXPECT_EQ(QZDAP_RISCV013_ReadRegister(&none, 32), 1u);
    // ...and the module's error was cleared, so the next command works.
    EXPECT_EQ(QZDAP_RISCV013_ReadRegister(&dcsr, kDcsr), 0u);
}

TEST_P(RiscvCarrierTest, MemoryInEverySizeAlignedAndNot) {
    Start(GetParam());
    ASSERT_EQ(QZDAP_WriteD32(kRam + 0x100, 0xA1B2C3D4), 0u);
    ASSERT_EQ(QZDAP_WriteD16(kRam + 0x106, 0x5566), 0u);
    ASSERT_EQ(QZDAP_WriteD8(kRam + 0x105, 0x77), 0u);
    uint32_t w = 0;
    uint16_t h = 0;
    uint8_t b = 0;
    ASSERT_EQ(QZDAP_ReadD32(kRam + 0x100, &w), 0u);
    ASSERT_EQ(QZDAP_ReadD16(kRam + 0x106, &h), 0u);
    ASSERT_EQ(QZDAP_ReadD8(kRam + 0x105, &b), 0u);
    EXPECT_EQ(w, 0xA1B2C3D4u);
    EXPECT_EQ(h, 0x5566u);
    EXPECT_EQ(b, 0x77u);

    // Every start alignment and length up to a few words, with a block in the middle.
    Bytes pattern(300);
    for (size_t i = 0; i < pattern.size(); ++i) {
        pattern[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    for (uint32_t offset : {0u, 1u, 2u, 3u}) {
        for (uint32_t length : {1u, 3u, 7u, 8u, 13u, 300u}) {
            SCOPED_TRACE(::testing::Message() << offset << " " << length);
            uint32_t at = kRam + 0x400 + offset;
            ASSERT_EQ(QZDAP_WriteMem(&at, pattern.data(), length, 0), 0u);
            EXPECT_EQ(at, kRam + 0x400 + offset + length);
            Bytes back(length, 0);
            at = kRam + 0x400 + offset;
            ASSERT_EQ(QZDAP_ReadMem(&at, back.data(), length), 0u);
            EXPECT_EQ(at, kRam + 0x400 + offset + length);
            EXPECT_EQ(0, std::memcmp(back.data(), pattern.data(), length));
        }
    }
    uint32_t at = kRam + 0x400;
    ASSERT_EQ(QZDAP_WriteMem(&at, pattern.data(), 64, 0), 0u);
    Bytes block(64);
    ASSERT_EQ(QZDAP_ReadBlock(kRam + 0x400, block.data(), 64), 0u);
    EXPECT_EQ(0, std::memcmp(block.data(), pattern.data(), 64));
    EXPECT_EQ(BusWord(kRam + 0x400),
              pattern[0] | (pattern[1] << 8) | (pattern[2] << 16) | (pattern[3] << 24u));
}

TEST_P(RiscvCarrierTest, FenceRunsOnceAfterABlockAndNeverWithoutOne) {
    Start(GetParam());
    Bytes data(8, 0x13);  // addi x0, x0, 0 (nop) twice
    uint32_t runs = 0;
    auto programRuns = [&] {
        OnSide([&](RiscvSide& side) { runs = side.module->ProgramRuns(); });
        return runs;
    };
    const uint32_t before = programRuns();
    uint32_t at = kRam;
    ASSERT_EQ(QZDAP_WriteMem(&at, data.data(), 8, 1), 0u);
    EXPECT_EQ(programRuns(), before + 1);
    OnSide([](RiscvSide& side) {
        EXPECT_EQ(side.module->Progbuf()[0], 0x0000100Fu);  // fence.i
        EXPECT_EQ(side.module->Progbuf()[1], 0x0000000Fu);  // fence, an ebreak follows implicitly
    });
    at = kRam + 0x20;
    ASSERT_EQ(QZDAP_WriteMem(&at, data.data(), 3, 1), 0u);
    EXPECT_EQ(programRuns(), before + 1) << "three bytes write no block";
    // The flag belongs to one call: a failing fenced write leaves nothing for the next one.
    at = kErrorRegion;
    EXPECT_EQ(QZDAP_WriteMem(&at, data.data(), 8, 1), 1u);
    at = kRam + 0x40;
    ASSERT_EQ(QZDAP_WriteMem(&at, data.data(), 8, 0), 0u);
    EXPECT_EQ(programRuns(), before + 1);
}

TEST_P(RiscvCarrierTest, HaltRunStepAndTheRunningHartsRefusal) {
    Start(GetParam());
    ASSERT_NO_FATAL_FAILURE(LoadCountingLoop());
    uint32_t pc = kRam + 0x200;
    uint32_t zero = 0;
    ASSERT_EQ(QZDAP_RISCV013_WriteRegister(&zero, 5), 0u);

    ASSERT_EQ(QZDAP_RISCV013_Run(), 0u);
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 1u);
    uint32_t writes = 0;
    OnSide([&](RiscvSide& side) { writes = side.module->DmcontrolWrites(); });
    EXPECT_EQ(QZDAP_RISCV013_Run(), 1u) << "a running hart";
    OnSide([&](RiscvSide& side) { EXPECT_EQ(side.module->DmcontrolWrites(), writes); });

    ASSERT_EQ(QZDAP_RISCV013_Halt(), 0u);
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 0u);
    EXPECT_EQ(QZDAP_RISCV013_Halt(), 0u) << "already halted";
    uint32_t x5 = 0;
    ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&x5, 5), 0u);
    EXPECT_GT(x5, 0u);

    // One step from the addi: x5 grows by one and dpc moves to the jump.
    pc = kRam + 0x200;
    ASSERT_EQ(QZDAP_RISCV013_WriteRegister(&pc, kDpc), 0u);
    uint32_t dcsr = 0;
    ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&dcsr, kDcsr), 0u);
    dcsr |= kDcsrStep;
    ASSERT_EQ(QZDAP_RISCV013_WriteRegister(&dcsr, kDcsr), 0u);
    ASSERT_EQ(QZDAP_RISCV013_Step(), 0u);
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 0u);
    uint32_t after = 0;
    ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&after, 5), 0u);
    EXPECT_EQ(after, x5 + 1);
    ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&pc, kDpc), 0u);
    EXPECT_EQ(pc, kRam + 0x204);
}

TEST_P(RiscvCarrierTest, ResetWithAndWithoutHartResetLeavesResetAndTheNextQueryHalts) {
    for (const char* keys : {R"("hartreset": true)", R"("hartreset": false)"}) {
        SCOPED_TRACE(keys);
        Start(GetParam(), keys);
        ASSERT_EQ(QZDAP_RISCV013_Reset(), 0u);
        OnSide([](RiscvSide& side) { EXPECT_FALSE(side.hart->ResetHeld()) << "the hart left reset"; });
        // The query that finds havereset requests the halt; a later one sees it halted.
        bool halted = false;
        for (int i = 0; i < 3 && !halted; ++i) {
            halted = QZDAP_RISCV013_IsHalted() == 0u;
        }
        EXPECT_TRUE(halted);
        OnSide([](RiscvSide& side) {
            // The query's write stays the last: haltreq, ackhavereset and dmactive for hart 0.
            EXPECT_EQ(side.module->LastDmcontrolWrite(), 0x90000001u);
        });
        uint32_t dpc = 0;
        ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&dpc, kDpc), 0u);
        HIDDev_Close();
        sim_.reset();
    }
}

TEST_P(RiscvCarrierTest, AnAddressThatFaultsFailsAndTheNextAccessWorks) {
    Start(GetParam());
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadD32(kErrorRegion, &value), 1u);
    Bytes block(16);
    uint32_t at = kErrorRegion;
    EXPECT_EQ(QZDAP_ReadMem(&at, block.data(), 16), 1u);
    EXPECT_EQ(at, kErrorRegion);
    at = kErrorRegion;
    EXPECT_EQ(QZDAP_WriteMem(&at, block.data(), 16, 0), 1u);
    OnSide([](RiscvSide& side) {
        EXPECT_EQ(side.module->Abstractauto(), 0u) << "a failed block leaves no auto-execution behind";
        EXPECT_EQ(side.module->Cmderr(), 0u);
    });
    EXPECT_EQ(QZDAP_WriteD32(kRam, 0x5A5A5A5A), 0u);
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0x5A5A5A5Au);
}

TEST_P(RiscvCarrierTest, ABlockThatRunsIntoAFaultFailsAndClearsTheError) {
    Start(GetParam());
    // 16 bytes that end in the faulting region: the first command works, a later one fails.
    Bytes data(32, 0xAB);
    uint32_t at = kErrorRegion - 16;
    EXPECT_EQ(QZDAP_ReadMem(&at, data.data(), 32), 1u);
    OnSide([](RiscvSide& side) {
        EXPECT_EQ(side.module->Abstractauto(), 0u);
        EXPECT_EQ(side.module->Cmderr(), 0u);
    });
    at = kRam;
    EXPECT_EQ(QZDAP_ReadMem(&at, data.data(), 32), 0u);
}

TEST_P(RiscvCarrierTest, BusyCommandsArePolledAndABlockTheyOverrunFailsClean) {
    Start(GetParam(), R"("busyReads": 3)");
    // Single accesses wait for each command.
    ASSERT_EQ(QZDAP_WriteD32(kRam + 0x800, 0x600DF00D), 0u);
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_ReadD32(kRam + 0x800, &value), 0u);
    EXPECT_EQ(value, 0x600DF00Du);
    // A block whose DMI accesses outrun the busy commands ends with cmderr busy: it fails,
    // and leaves neither the error nor auto-execution behind.
    for (bool write : {true, false}) {
        SCOPED_TRACE(write);
        Bytes data(64, 0x5A);
        uint32_t at = kRam + 0x800;
        EXPECT_EQ(write ? QZDAP_WriteMem(&at, data.data(), 64, 0) : QZDAP_ReadMem(&at, data.data(), 64), 1u);
        OnSide([](RiscvSide& side) {
            EXPECT_EQ(side.module->Cmderr(), 0u);
            EXPECT_EQ(side.module->Abstractauto(), 0u);
        });
    }
    EXPECT_EQ(QZDAP_ReadD32(kRam + 0x800, &value), 0u);
}

TEST_P(RiscvCarrierTest, DmiBusyAndFailedResultsFailWhileTheyLastAndThenWork) {
    Start(GetParam());
    // A few busy or failed scans are retried away; a flood of them fails the access.
    for (uint32_t qz::sim::DmiFaults::*fault :
         {&qz::sim::DmiFaults::busyScans, &qz::sim::DmiFaults::failedScans}) {
        OnSide([&](RiscvSide& side) { side.dtm->Faults().*fault = 3; });
        uint32_t value = 0;
        EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
        OnSide([&](RiscvSide& side) { side.dtm->Faults().*fault = 100000; });
        EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 1u);
        OnSide([&](RiscvSide& side) { side.dtm->Faults().*fault = 0; });
        EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    }
}

TEST_P(RiscvCarrierTest, TheReservedDmiResultIsRetriedNotTakenAsSuccess) {
    Start(GetParam());
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x13572468), 0u);
    ASSERT_EQ(QZDAP_WriteD32(kRam + 4, 0x0), 0u);
    OnSide([](RiscvSide& side) { side.dtm->Faults().reservedScans = 2; });
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0x13572468u);
}

TEST_P(RiscvCarrierTest, NoHartZeroFailsTheInitialisationWithoutSelectingHartMinusOne) {
    Start(GetParam(), R"("faults": {"noHarts": true})", false);
    EXPECT_EQ(QZDAP_DebugInit(1), 1u);
    OnSide([](RiscvSide& side) {
        const uint32_t last = side.module->LastDmcontrolWrite();
        EXPECT_EQ((last >> 16) & 0x3FF, 0u);
        EXPECT_EQ((last >> 6) & 0x3FF, 0u);
    });
    EXPECT_EQ(QZDAP_RISCV013_Halt(), 1u);
}

TEST_P(RiscvCarrierTest, AHartThatNeverHaltsFailsTheHaltButNotTheInitialisation) {
    Start(GetParam(), R"("faults": {"neverHalts": true})");
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 1u);
    EXPECT_EQ(QZDAP_RISCV013_Halt(), 1u);
    EXPECT_EQ(QZDAP_RISCV013_Step(), 1u);
}

TEST_P(RiscvCarrierTest, AStepThatNeverHaltsAgainFails) {
    Start(GetParam());
    uint32_t dcsr = 0;
    ASSERT_EQ(QZDAP_RISCV013_ReadRegister(&dcsr, kDcsr), 0u);
    dcsr |= kDcsrStep;
    ASSERT_EQ(QZDAP_RISCV013_WriteRegister(&dcsr, kDcsr), 0u);
    // The hart acknowledges the resume but stops halting: the step's last halt attempt fails.
    OnSide([](RiscvSide& side) { side.module->Config().neverHalts = true; });
    EXPECT_EQ(QZDAP_RISCV013_Step(), 1u);
}

TEST_P(RiscvCarrierTest, AFailedStatusReadIsNotHaltedAndWritesNothing) {
    Start(GetParam());
    uint32_t writes = 0;
    OnSide([&](RiscvSide& side) {
        writes = side.module->DmcontrolWrites();
        side.dtm->Faults().failedScans = 100000;
    });
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 1u);
    OnSide([&](RiscvSide& side) {
        side.dtm->Faults().failedScans = 0;
        EXPECT_EQ(side.module->DmcontrolWrites(), writes);
    });
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 0u);
}

TEST_P(RiscvCarrierTest, WithoutAnImplicitEbreakTheFenceEndsInItsOwnEbreak) {
    Start(GetParam(), R"("impebreak": false)");
    Bytes data(8, 0x13);
    uint32_t at = kRam;
    ASSERT_EQ(QZDAP_WriteMem(&at, data.data(), 8, 1), 0u);
    OnSide([](RiscvSide& side) {
        EXPECT_EQ(side.module->Progbuf()[1], 0x00100073u);
        EXPECT_EQ(side.module->Cmderr(), 0u);
    });
}

TEST_P(RiscvCarrierTest, ATapResetBetweenCallsCostsOneInstructionLoad) {
    Start(GetParam());
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0xCAFEF00D), 0u);
    ListChain();  // the chain scan resets every TAP: the DTM holds IDCODE again
    uint32_t loads = 0;
    OnSide([&](RiscvSide& side) { loads = side.dtm->IrLoads(); });
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0xCAFEF00Du);
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    // Both carriers scan the batches of the read through dmi; bulk loads it with a vendor command.
    OnSide([&](RiscvSide& side) { EXPECT_EQ(side.dtm->IrLoads(), loads + 1u); });
}

// ---- HID only ---------------------------------------------------------------------------------

TEST_F(RiscvSimTest, AForeignInstructionLoadIsFollowedByTheDmiInstructionAgain) {
    Start(kHidOne);
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x01020304), 0u);
    ASSERT_EQ(QZDAP_WriteIR(0x01), 0u);  // IDCODE
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0x01020304u);
}

TEST_F(RiscvSimTest, DtmcsOfVersionZeroDecodesAndAnUnknownVersionFails) {
    Start({"v0", "hid", R"([{"riscvDtm": true, "dtmcsVersion": 0, "idle": 3}])", 0});
    EXPECT_EQ(Session().debug.riscv.dtmIdleCycles, 3u);  // the 0.11 field counts one more
    EXPECT_EQ(Session().debug.riscv.dmiAddressBits, 7u);
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    HIDDev_Close();
    sim_.reset();
    Start({"v2", "hid", R"([{"riscvDtm": true, "dtmcsVersion": 2}])", 0}, {}, false);
    EXPECT_EQ(QZDAP_DebugInit(1), 1u);
}

TEST_F(RiscvSimTest, CjtagWithoutAChainLayoutFailsTheInitialisation) {
    sim_ = std::make_unique<SimFixture>(
        ScenarioOf({Probe("hid", "R1", TargetOf(kHidOne.chain, "", R"("cjtag": true)"))}));
    OpenProbe("R1");
    ASSERT_EQ(HIDDev_DAP_Configure(2, 4000000), 0u);
    uint32_t ids[256] = {};
    int32_t count = 0;
    ASSERT_EQ(HIDDev_DAP_List(ids, &count), 0u);
    EXPECT_EQ(QZDAP_DebugInit(1), 1u);
}

TEST_F(RiscvSimTest, TheHaltQueryWaitsForTheProbeLock) {
    Start(kHidOne);
    platform::LockFile other;
    ASSERT_TRUE(other.Open(kProbeMutexName));
    ASSERT_TRUE(other.Lock());
    uint32_t answer = 0;
    std::thread query([&] { answer = QZDAP_RISCV013_IsHalted(); });
    // A head start for the query; it must still wait for the lock, so it sees the hart this
    // process lets run before releasing it.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    OnSide([](RiscvSide& side) { side.hart->Resume(); });
    other.Unlock();
    query.join();
    EXPECT_EQ(answer, 1u);
}

// ---- Bulk only --------------------------------------------------------------------------------

TEST_F(RiscvSimTest, BulkBlocksAreAtMost500Bytes) {
    Start(kBulk);
    Bytes data(504);
    uint32_t at = kRam;
    sim_->ClearTrace();
    ASSERT_EQ(QZDAP_ReadMem(&at, data.data(), 500), 0u);
    std::vector<Bytes> blocks = Requests(0xED);
    ASSERT_EQ(blocks.size(), 1u) << "one block of 125 words";
    EXPECT_EQ(blocks[0][4] | (blocks[0][5] << 8), 124 * 4) << "the first word comes with the command";
    EXPECT_EQ(blocks[0].size(), 508u);

    sim_->ClearTrace();
    at = kRam;
    ASSERT_EQ(QZDAP_ReadMem(&at, data.data(), 504), 0u);
    blocks = Requests(0xED);
    ASSERT_EQ(blocks.size(), 1u) << "a block of 500 bytes, then one of 4 that needs no DMI block";
    EXPECT_EQ(at, kRam + 504);
}

TEST_F(RiscvSimTest, BulkInitialisationSendsTheDtmConfigurationAndReadsDtmcsWithOnes) {
    Start(kBulk, {}, false);
    sim_->ClearTrace();
    ASSERT_EQ(QZDAP_DebugInit(1), 0u);
    const std::vector<Bytes> config = Requests(0xEE);
    ASSERT_EQ(config.size(), 1u);
    EXPECT_EQ(Bytes(config[0].begin(), config[0].begin() + 7),
              (Bytes{0xEE, 0x11, 0x00, 0x02, 0x20, 0x07, 0xFF}));
    const std::vector<Bytes> ir = Requests(0xEF);
    ASSERT_GE(ir.size(), 1u);
    EXPECT_EQ(Bytes(ir[0].begin(), ir[0].begin() + 5), (Bytes{0xEF, 0x10, 0, 0, 0}));
    const std::vector<Bytes> dr = Requests(0xF0);
    ASSERT_EQ(dr.size(), 1u);
    EXPECT_EQ(Bytes(dr[0].begin(), dr[0].begin() + 7), (Bytes{0xF0, 0x01, 32, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(RiscvSimTest, ShortVendorRepliesFailTheAccessAndCopyNothing) {
    Start(kBulk);
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x0BADCAFE), 0u);
    auto cut = [&](uint8_t command, uint32_t length) {
        OnSide([&](RiscvSide& side) { side.shortReply = qz::sim::ShortVendorReply{command, length}; });
    };
    cut(0xEC, 5);  // one data byte short
    uint32_t value = 0x11111111;
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 1u);
    EXPECT_EQ(value, 0x11111111u) << "nothing copied from a short reply";
    cut(0xED, 2 + 4 * 3);  // three words of fifteen
    Bytes data(64, 0xEE);
    uint32_t at = kRam;
    EXPECT_EQ(QZDAP_ReadMem(&at, data.data(), 64), 1u);
    EXPECT_EQ(at, kRam);
    EXPECT_EQ(data, Bytes(64, 0xEE));
    OnSide([](RiscvSide& side) { side.shortReply.reset(); });
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0x0BADCAFEu);
    // A short dtmcs answer leaves the DTM settings as they were.
    cut(0xF0, 4);
    EXPECT_EQ(QZDAP_DebugInit(1), 0u) << "the bulk carrier does not depend on dtmcs";
}

TEST_F(RiscvSimTest, AVendorStatusFailsTheAccessAndTheNextCallWorks) {
    Start(kBulk);
    uint32_t value = 0;
    // The firmware gives up on a single access after a few retries and answers a status.
    OnSide([](RiscvSide& side) { side.dtm->Faults().failedScans = 100; });
    EXPECT_EQ(Session().debug.riscv.dmiObject->DmiAccess(dm::kData0, value, kDmiOpRead), 0);
    OnSide([](RiscvSide& side) { side.dtm->Faults().failedScans = 0; });
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
}

// ---- Modes ------------------------------------------------------------------------------------

TEST_F(RiscvSimTest, TheRiscvExportsOutsideRiscvMode) {
    Start(kHidOne, {}, false);
    uint32_t value = 0;
    // No back end yet beyond the plain one: every RISC-V export but the query answers 1.
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 0u);
    EXPECT_EQ(QZDAP_RISCV013_Halt(), 1u);
    EXPECT_EQ(QZDAP_RISCV013_ReadRegister(&value, kDpc), 1u);
    // Arm mode with its back end (whose initialisation finds no Arm debug port here).
    QZDAP_DebugInit(0);
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 0u);
    EXPECT_EQ(QZDAP_RISCV013_Halt(), 1u);
    EXPECT_EQ(QZDAP_RISCV013_Run(), 1u);
    // Mode 2 makes the RISC-V back end; both the Arm and the RISC-V exports answer 1, the query 0.
    ASSERT_EQ(QZDAP_DebugInit(2), 0u);
    EXPECT_EQ(QZDAP_RISCV013_Halt(), 1u);
    EXPECT_EQ(QZDAP_RISCV013_Run(), 1u);
    EXPECT_EQ(QZDAP_RISCV013_Step(), 1u);
    EXPECT_EQ(QZDAP_RISCV013_Reset(), 1u);
    EXPECT_EQ(QZDAP_RISCV013_ReadRegister(&value, kDpc), 1u);
    EXPECT_EQ(QZDAP_RISCV013_WriteRegister(&value, kDpc), 1u);
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 0u);
    EXPECT_EQ(QZDAP_ReadDP(0, &value), 1u);
    EXPECT_EQ(QZDAP_ReadD32(kRam, &value), 0u) << "memory does not test the mode";
}

// DMI batches on HID probes: the scans of several accesses back to back in each
// DAP_JTAG_Sequence packet.
class RiscvBatchTest : public RiscvCarrierTest {
protected:
    size_t RunBatch(std::vector<DmiOp>& ops, DmiBatchRule rule) {
        return Session().debug.riscv.dmiObject->DmiBatch(ops, rule);
    }
    std::vector<qz::sim::DmiRecord> Performed() {
        std::vector<qz::sim::DmiRecord> seen;
        OnSide([&](RiscvSide& side) { seen = side.dtm->Performed(); });
        return seen;
    }
    void ForgetPerformed() {
        OnSide([](RiscvSide& side) { side.dtm->Performed().clear(); });
    }
    // Run on both carriers (below).
    void RefusedAccessesLetNothingBehindRun();
    void AnUnansweredPacketIsNotSentAgain();
    void FaultsAtEachPositionOfAFullQueue();
};

INSTANTIATE_TEST_SUITE_P(Hid, RiscvBatchTest, ::testing::Values(kHidOne, kHidTwo, kHidTwoDtmFirst),
                         [](const auto& info) { return std::string(info.param.name); });

// The bulk probe's batches of several accesses travel as the same scans.
class RiscvBulkBatchTest : public RiscvBatchTest {};

INSTANTIATE_TEST_SUITE_P(Bulk, RiscvBulkBatchTest, ::testing::Values(kBulk, kBulkTwo),
                         [](const auto& info) { return std::string(info.param.name); });

// Ten accesses to data0 and data1 (more than two packets); each read sees the last write.
std::vector<DmiOp> TenAccesses() {
    return {DmiWrite(dm::kData0, 0xA0A0A0A0),
            DmiWrite(dm::kData1, 0xB1B1B1B1),
            DmiRead(dm::kData0),
            DmiWrite(dm::kData0, 0xC2C2C2C2),
            DmiRead(dm::kData1),
            DmiWrite(dm::kData1, 0xD3D3D3D3),
            DmiRead(dm::kData0),
            DmiWrite(dm::kData0, 0xE4E4E4E4),
            DmiRead(dm::kData1),
            DmiRead(dm::kData0)};
}

std::vector<qz::sim::DmiRecord> RecordsOf(const std::vector<DmiOp>& ops) {
    std::vector<qz::sim::DmiRecord> records;
    for (const DmiOp& op : ops) {
        records.push_back({op.op, op.address, op.data});
    }
    return records;
}

void RiscvBatchTest::RefusedAccessesLetNothingBehindRun() {
    Start(GetParam());
    const std::vector<DmiOp> expected = [] {
        std::vector<DmiOp> ops = TenAccesses();
        ops[2].data = 0xA0A0A0A0;
        ops[4].data = 0xB1B1B1B1;
        ops[6].data = 0xC2C2C2C2;
        ops[8].data = 0xD3D3D3D3;
        ops[9].data = 0xE4E4E4E4;
        return ops;
    }();
    const DmiBatchRule single{true, true};
    const DmiBatchRule block{false, false};
    struct Row {
        const char* name;
        uint32_t qz::sim::DmiFaults::*fault;
        uint32_t at;     // accesses that go through first
        uint32_t count;  // refused accesses in a row
        DmiBatchRule rule;
        size_t done;  // accesses the batch answers as run
    };
    const Row rows[] = {
        {"busy first", &qz::sim::DmiFaults::busyScans, 0, 1, block, 10},
        {"busy inside, three in a row", &qz::sim::DmiFaults::busyScans, 5, 3, block, 10},
        {"busy last", &qz::sim::DmiFaults::busyScans, 9, 1, single, 10},
        {"failed inside a block", &qz::sim::DmiFaults::failedScans, 4, 1, block, 4},
        {"failed first in a block", &qz::sim::DmiFaults::failedScans, 0, 1, block, 0},
        {"failed last in a block", &qz::sim::DmiFaults::failedScans, 9, 1, block, 9},
        {"failed inside singles is retried", &qz::sim::DmiFaults::failedScans, 7, 2, single, 10},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        OnSide([&](RiscvSide& side) {
            side.dtm->Faults().passScans = row.at;
            side.dtm->Faults().*row.fault = row.count;
        });
        ForgetPerformed();
        std::vector<DmiOp> ops = TenAccesses();
        EXPECT_EQ(RunBatch(ops, row.rule), row.done);
        // Every access up to the refused one ran once, in order; after it nothing ran unless the
        // batch went on from it.
        const std::vector<qz::sim::DmiRecord> want =
            RecordsOf(std::vector<DmiOp>(expected.begin(), expected.begin() + row.done));
        EXPECT_EQ(Performed(), want);
        for (size_t i = 0; i < row.done; ++i) {
            EXPECT_EQ(ops[i].data, expected[i].data) << "access " << i;
        }
        OnSide([](RiscvSide& side) { side.dtm->Faults() = {}; });
        ASSERT_EQ(QZDAP_WriteD32(kRam, 0x5EED0000 + row.at), 0u);
        uint32_t value = 0;
        ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
        EXPECT_EQ(value, 0x5EED0000 + row.at);
    }
}

TEST_P(RiscvBatchTest, ARefusedAccessInsideABatchLetsNothingBehindItRunAndTheNextAccessWorks) {
    RefusedAccessesLetNothingBehindRun();
}
TEST_P(RiscvBulkBatchTest, ARefusedAccessInsideABatchLetsNothingBehindItRunAndTheNextAccessWorks) {
    RefusedAccessesLetNothingBehindRun();
}

void RiscvBatchTest::AnUnansweredPacketIsNotSentAgain() {
    Start(GetParam());
    ForgetPerformed();
    // The probe runs the packet but every read of the wait for its answer times out (HID first
    // drains without waiting).
    const size_t timeouts = kReplyReads + (Hid() ? 1 : 0);
    sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
        bus.FindBySerial("R1")->ForceNextReads(
            std::vector<qz::sim::ReadOutcome>(timeouts, qz::sim::ReadOutcome::Timeout));
    });
    std::vector<DmiOp> ops{DmiWrite(dm::kData0, 0x11111111), DmiWrite(dm::kData1, 0x22222222)};
    const size_t before = sim_->Writes("R1").size();
    EXPECT_EQ(RunBatch(ops, DmiBatchRule{}), 0u);
    EXPECT_EQ(sim_->Writes("R1").size() - before, 1u) << "one packet, one wait";
    EXPECT_EQ(Performed(), RecordsOf(ops)) << "each access ran once";
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x0A0B0C0D), 0u);
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0x0A0B0C0Du);
}
TEST_P(RiscvBatchTest, AnUnansweredPacketEndsTheBatchAndNothingInItIsSentAgain) {
    AnUnansweredPacketIsNotSentAgain();
}
TEST_P(RiscvBulkBatchTest, AnUnansweredPacketEndsTheBatchAndNothingInItIsSentAgain) {
    AnUnansweredPacketIsNotSentAgain();
}

// One unit as the wire carries it from Run-Test/Idle: Select-DR-Scan (TMS 1), Capture-DR and the
// shift of every bit but the last (captured), Exit1-DR with the last bit and Update-DR (TMS 1),
// Run-Test/Idle for 1 + `idle` cycles.
void AppendUnit(Bytes& out, uint32_t op, uint32_t data, uint32_t address, uint32_t idle) {
    const uint64_t shifted =
        0x3u | (uint64_t{op} << 2) | (uint64_t{data} << 4) | (uint64_t{address & 0x3F} << 36);
    out.insert(out.end(), {0x41, 0x01, 0x80 | 42});
    for (int i = 0; i < 6; ++i) {
        out.push_back(static_cast<uint8_t>(shifted >> (8 * i)));
    }
    out.insert(out.end(), {0x42, static_cast<uint8_t>(((address >> 6) & 1u) | 0x2u)});
    const uint32_t cycles = 1 + idle;
    out.push_back(static_cast<uint8_t>(cycles));
    for (uint32_t bit = 0; bit < cycles; bit += 8) {
        out.push_back(static_cast<uint8_t>(cycles - bit >= 8 ? 0xFF : (1u << (cycles - bit)) - 1));
    }
}

TEST_F(RiscvSimTest, ABatchOfAWriteAndAReadIsOnePacketWithItsClosingNop) {
    Start(kHidOne);
    const size_t before = sim_->Writes("R1").size();
    std::vector<DmiOp> ops{DmiWrite(dm::kData0, 0x12345678), DmiRead(dm::kData0)};
    ASSERT_EQ(Session().debug.riscv.dmiObject->DmiBatch(ops, DmiBatchRule{true, true}), 2u);
    EXPECT_EQ(ops[1].data, 0x12345678u);
    // The DTM asks for 1 idle cycle; a paced write 20 more.
    Bytes expected{0x14, 12};
    AppendUnit(expected, 2, 0x12345678, dm::kData0, 21);
    AppendUnit(expected, 1, 0, dm::kData0, 1);
    AppendUnit(expected, 0, 0, dm::kData0, 1);
    const std::vector<Bytes> writes = sim_->Writes("R1");
    ASSERT_EQ(writes.size(), before + 1);
    // The HID report id, then the request.
    EXPECT_EQ(Bytes(writes.back().begin() + 1, writes.back().begin() + 1 + expected.size()), expected);
}

TEST_F(RiscvSimTest, ABulkBatchLoadsDmiByVendorCommandAndFillsEachRequestToTheBulkSize) {
    Start(kBulk);
    // 45 writes and the closing nop, 13 bytes of sequences a scan: 39 scans fill the 507 bytes
    // behind the command and count of a 509-byte request, the other 7 go in a second.
    std::vector<DmiOp> ops;
    Bytes units;
    for (uint32_t i = 0; i < 45; ++i) {
        ops.push_back(DmiWrite(dm::kData0, 0x01010101u * i));
        AppendUnit(units, kDmiOpWrite, 0x01010101u * i, dm::kData0, 1);
    }
    AppendUnit(units, 0, 0, dm::kData0, 1);
    ListChain();  // the chain scan resets the TAP: dmi must be loaded again
    OnSide([](RiscvSide& side) { side.dtm->Performed().clear(); });
    const size_t before = sim_->Writes("R1").size();
    ASSERT_EQ(Session().debug.riscv.dmiObject->DmiBatch(ops, DmiBatchRule{false, false}), 45u);
    std::vector<Bytes> writes = sim_->Writes("R1");
    writes.erase(writes.begin(), writes.begin() + static_cast<ptrdiff_t>(before));
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(Bytes(writes[0].begin(), writes[0].begin() + 6), (Bytes{0xEF, 0x11, 0, 0, 0, 0xFF}))
        << "the bulk carrier's own instruction load";
    Bytes first{0x14, 4 * 39};
    first.insert(first.end(), units.begin(), units.begin() + 39 * 13);
    Bytes second{0x14, 4 * 7};
    second.insert(second.end(), units.begin() + 39 * 13, units.end());
    EXPECT_EQ(writes[1], first);
    EXPECT_EQ(writes[2], second);
    OnSide([&](RiscvSide& side) { EXPECT_EQ(side.dtm->Performed(), RecordsOf(ops)); });

    // Busy in the second packet: the first packet's accesses are not sent again.
    OnSide([](RiscvSide& side) {
        side.dtm->Performed().clear();
        side.dtm->Faults().passScans = 41;
        side.dtm->Faults().busyScans = 2;
    });
    ASSERT_EQ(Session().debug.riscv.dmiObject->DmiBatch(ops, DmiBatchRule{false, false}), 45u);
    OnSide([&](RiscvSide& side) { EXPECT_EQ(side.dtm->Performed(), RecordsOf(ops)); });
}

TEST_F(RiscvSimTest, ABulkBatchWithoutTheDtmsAddressWidthGoesAsVendorCommands) {
    Start({"bulk_v2", "bulk", R"([{"riscvDtm": true, "dtmcsVersion": 2}])", 0});
    ASSERT_EQ(Session().debug.riscv.dmiAddressBits, 0u);
    sim_->ClearTrace();
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x600DF00D), 0u);
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0x600DF00Du);
    EXPECT_TRUE(Requests(0x14).empty()) << "no scans with an unknown scan width";
    EXPECT_FALSE(Requests(0xEC).empty());
}

TEST_F(RiscvSimTest, AWordAccessSendsItsSetUpCommandAndStatusReadTogether) {
    Start(kHidOne);
    // A write: data1, data0, the command and the abstractcs read in one batch (two packets); a
    // read: data1, the command and abstractcs in one packet, then data0 once it is ready.
    size_t before = sim_->Writes("R1").size();
    ASSERT_EQ(QZDAP_WriteD32(kRam + 8, 0xCAFEF00D), 0u);
    EXPECT_EQ(sim_->Writes("R1").size() - before, 2u);
    uint32_t value = 0;
    before = sim_->Writes("R1").size();
    ASSERT_EQ(QZDAP_ReadD32(kRam + 8, &value), 0u);
    EXPECT_EQ(sim_->Writes("R1").size() - before, 2u);
    EXPECT_EQ(value, 0xCAFEF00Du);
}

TEST_F(RiscvSimTest, AHidBlockFillsEachPacketAndReadsOneScanAWord) {
    Start(kHidOne);
    Riscv_CustomProtocol& dmi = *Session().debug.riscv.dmiObject;
    // 64 scans and the closing nop, 13 bytes each: 845 bytes in packets of 62 bytes of sequences,
    // cut between sequences: 14 packets whether the words are written or read.
    std::vector<uint32_t> words(64);
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = 0x01010101u * uint32_t(i);
    }
    for (uint32_t op : {kDmiOpWrite, kDmiOpRead}) {
        SCOPED_TRACE(op);
        const size_t before = sim_->Writes("R1").size();
        ASSERT_EQ(dmi.DmiBlockAccess(dm::kData0, words, op), 1);
        EXPECT_EQ(sim_->Writes("R1").size() - before, 14u);
    }
    // Every read scan carries the word of the read before it: each read data0 as last written.
    EXPECT_EQ(words, std::vector<uint32_t>(64, 0x01010101u * 63));
}

// A ring step's two access lists: the watchdog feed with the read- and write-pointer reads, then a
// block of data with the write-pointer update behind it (`kFeed` stands in for the watchdog's key
// register).
constexpr uint32_t kFeed = kRam + 0x3000;
constexpr uint32_t kReadPointer = kRam + 0x7F4;
constexpr uint32_t kWritePointer = kRam + 0x7F0;
constexpr uint32_t kRing = kRam + 0x800;
constexpr uint32_t kPointerBefore = kRing + 0x10;
constexpr uint32_t kPointerAfter = kRing + 0x7F8;

std::vector<QZDAP_Access> BeginList() {
    return {{QZDAP_Access::Kind::WriteWord, kFeed, 0xAAAA},
            {QZDAP_Access::Kind::ReadWord, kReadPointer},
            {QZDAP_Access::Kind::ReadWord, kWritePointer}};
}

std::vector<QZDAP_Access> HandList(Bytes& data, uint32_t at = kRing) {
    return {{QZDAP_Access::Kind::WriteBlock, at, 0, data.data(), uint32_t(data.size())},
            {QZDAP_Access::Kind::WriteWord, kWritePointer, kPointerAfter}};
}

int32_t RunList(std::vector<QZDAP_Access>& list) {
    return QZDAP_RunAccesses(list.data(), int32_t(list.size()));
}

TEST_P(RiscvBatchTest, AStepsListsMakeTheSingleCallsDmiAccessesInTheirOrder) {
    Start(GetParam());
    Bytes data(2040);  // across the 1 KB boundary of a block: two chunks
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 13 + 1);
    }
    auto prepare = [&] {
        ASSERT_EQ(QZDAP_WriteD32(kReadPointer, kRing + 8), 0u);
        ASSERT_EQ(QZDAP_WriteD32(kWritePointer, kPointerBefore), 0u);
        ForgetPerformed();
    };
    prepare();
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_WriteD32(kFeed, 0xAAAA), 0u);
    ASSERT_EQ(QZDAP_ReadD32(kReadPointer, &value), 0u);
    ASSERT_EQ(QZDAP_ReadD32(kWritePointer, &value), 0u);
    uint32_t at = kRing;
    ASSERT_EQ(QZDAP_WriteMem(&at, data.data(), uint32_t(data.size()), 0), 0u);
    ASSERT_EQ(QZDAP_WriteD32(kWritePointer, kPointerAfter), 0u);
    const std::vector<qz::sim::DmiRecord> single = Performed();

    prepare();
    std::vector<QZDAP_Access> begin = BeginList();
    ASSERT_EQ(RunList(begin), 3);
    EXPECT_EQ(begin[1].value, kRing + 8);
    EXPECT_EQ(begin[2].value, kPointerBefore);
    std::vector<QZDAP_Access> hand = HandList(data);
    ASSERT_EQ(RunList(hand), 2);
    EXPECT_EQ(Performed(), single);
    EXPECT_EQ(BusWord(kWritePointer), kPointerAfter);
    EXPECT_EQ(BusWord(kRing + 2036),
              uint32_t(data[2036] | data[2037] << 8 | data[2038] << 16 | data[2039] << 24));
}

// Each row refuses one DMI access of the step's hand-over list (a feed, a 16-word block, the pointer
// update): DMI access index 2 is the feed's command, 9 the block's second word, 25 its closing
// abstractauto write, 28 the update's command.
TEST_P(RiscvBatchTest, ARefusedAccessInAListStopsItThereAndNothingBehindRunsACommand) {
    Start(GetParam());
    struct Row {
        const char* name;
        uint32_t qz::sim::DmiFaults::*fault;  // null: a module fault (below)
        uint32_t at;
        uint32_t blockAddress;
        uint32_t feedAddress;
        uint32_t busyReads;
        int32_t result;  // QZDAP_RunAccesses: the failed access, or 3
    };
    const uint32_t block = kRing;
    const uint32_t intoFault = kErrorRegion - 32;
    const Row rows[] = {
        {"busy at the feed's command is retried", &qz::sim::DmiFaults::busyScans, 2, block, kFeed, 0, 3},
        {"busy at the update's data is retried", &qz::sim::DmiFaults::busyScans, 27, block, kFeed, 0, 3},
        {"failed at the feed's command", &qz::sim::DmiFaults::failedScans, 2, block, kFeed, 0, 0},
        {"failed at a word of the block", &qz::sim::DmiFaults::failedScans, 9, block, kFeed, 0, 1},
        {"failed at the block's closing write", &qz::sim::DmiFaults::failedScans, 25, block, kFeed, 0, 1},
        {"failed at the update's command", &qz::sim::DmiFaults::failedScans, 28, block, kFeed, 0, 2},
        {"cmderr from the feed", nullptr, 0, block, kErrorRegion, 0, 0},
        {"cmderr inside the block", nullptr, 0, intoFault, kFeed, 0, 1},
        {"a command still busy at its status read", nullptr, 0, block, kFeed, 3, 0},
    };
    Bytes data(64, 0x3C);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_EQ(QZDAP_WriteD32(kWritePointer, kPointerBefore), 0u);
        OnSide([&](RiscvSide& side) {
            if (row.fault != nullptr) {
                side.dtm->Faults().passScans = row.at;
                side.dtm->Faults().*row.fault = 1;
            }
            side.module->Config().busyReads = row.busyReads;
        });
        ForgetPerformed();
        std::vector<QZDAP_Access> list{{QZDAP_Access::Kind::WriteWord, row.feedAddress, 0xAAAA}};
        for (const QZDAP_Access& a : HandList(data, row.blockAddress)) {
            list.push_back(a);
        }
        EXPECT_EQ(RunList(list), row.result);
        const std::vector<qz::sim::DmiRecord> seen = Performed();
        OnSide([](RiscvSide& side) {
            side.dtm->Faults() = {};
            side.module->Config().busyReads = 0;
            EXPECT_EQ(side.module->Cmderr(), 0u);
            EXPECT_EQ(side.module->Abstractauto(), 0u);
        });
        if (row.result < 3) {
            EXPECT_EQ(BusWord(kWritePointer), kPointerBefore) << "the update did not run";
            EXPECT_EQ(list[size_t(row.result)].result, 1u);
            for (size_t i = size_t(row.result) + 1; i < list.size(); ++i) {
                EXPECT_EQ(list[i].result, QZDAP_ACCESS_NOT_RUN);
            }
        }
        if (row.fault == &qz::sim::DmiFaults::failedScans) {
            // Behind the refused access only the clean-up reached the module: no data, no command.
            for (size_t i = row.at; i < seen.size(); ++i) {
                EXPECT_TRUE(seen[i].address == dm::kAbstractcs || seen[i].address == dm::kAbstractauto) << i;
            }
        }
        // The next list works.
        std::vector<QZDAP_Access> again = HandList(data);
        ASSERT_EQ(RunList(again), 2);
        EXPECT_EQ(BusWord(kWritePointer), kPointerAfter);
    }
}

// A hand-over list (a block, the write pointer behind it) whose packets fill the probe's queue of
// 4, with one fault at each packet of the queue: a DTM busy or failed result at a scan of that
// packet, its reply never coming, or the probe leaving before it. The block is 64 bytes on HID and
// 960 on bulk, so that the pointer's scans start in a packet behind the queue's first four.
enum class QueueFault { Busy, Failed, NoReply, Leaves };

struct QueueRun {
    int32_t result = 0;
    size_t mostInFlight = 0;  // requests written and not yet answered, at most
    std::vector<qz::sim::DmiRecord> performed;
    uint32_t pointer = 0;
    bool left = false;
};

void RiscvBatchTest::FaultsAtEachPositionOfAFullQueue() {
    const Carrier carrier = GetParam();
    const bool hid = std::string(carrier.transport) == "hid";
    const size_t scansPerPacket = hid ? 5 : 39;  // about: 13 request bytes a scan
    Bytes data(hid ? 64 : 960);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const uint32_t block = kRam + 0x1000;
    // Runs the hand-over list on a fresh probe; `prepare` places the fault once the probe is set up
    // (`before`: the requests the probe has answered by then).
    auto run = [&](const std::string& probeExtra, const std::function<void(size_t)>& prepare) {
        if (sim_) {
            HIDDev_Close();
            sim_.reset();
        }
        Start(carrier, {}, true, probeExtra);
        EXPECT_EQ(QZDAP_WriteD32(kWritePointer, kPointerBefore), 0u);
        ForgetPerformed();
        const size_t before = sim_->Writes("R1").size();
        sim_->ClearTrace();
        prepare(before);
        std::vector<QZDAP_Access> list = HandList(data, block);
        QueueRun out;
        out.result = RunList(list);
        bool present = false;
        sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            const qz::sim::SimUsbDevice* device = bus.FindBySerial("R1");
            present = device != nullptr && !device->HasLeft();
        });
        if (!present) {
            out.left = true;
            return out;  // nothing of the chip can be seen once the probe left
        }
        out.performed = Performed();
        size_t due = 0;
        for (const qz::sim::TraceRecord& r : sim_->Trace()) {
            if (r.direction == qz::sim::TraceDirection::HostToProbe) {
                out.mostInFlight = std::max(out.mostInFlight, ++due);
            } else if (r.outcome == qz::sim::ReadOutcome::Data) {
                due = due > 0 ? due - 1 : 0;
            }
        }
        out.pointer = BusWord(kWritePointer);
        return out;
    };
    const QueueRun clean = run({}, [](size_t) {});
    ASSERT_EQ(clean.result, 2);
    ASSERT_EQ(clean.pointer, kPointerAfter);
    EXPECT_EQ(clean.mostInFlight, 4u) << "the list keeps the probe's packet count in flight";
    size_t requestsBefore = 0;
    run({}, [&](size_t before) { requestsBefore = before; });

    for (QueueFault fault : {QueueFault::Busy, QueueFault::Failed, QueueFault::NoReply, QueueFault::Leaves}) {
        for (size_t position = 1; position <= 4; ++position) {
            SCOPED_TRACE(::testing::Message() << "fault " << int(fault) << " at packet " << position);
            const uint32_t scan = uint32_t((position - 1) * scansPerPacket + scansPerPacket / 2);
            std::string probeExtra;
            if (fault == QueueFault::Leaves) {
                probeExtra = R"("faults": {"leaveBus": {"afterRequests": )" +
                             std::to_string(requestsBefore + position - 1) + "}}";
            }
            const QueueRun got = run(probeExtra, [&](size_t) {
                if (fault == QueueFault::Busy || fault == QueueFault::Failed) {
                    OnSide([&](RiscvSide& side) {
                        side.dtm->Faults().passScans = scan;
                        (fault == QueueFault::Busy ? side.dtm->Faults().busyScans
                                                   : side.dtm->Faults().failedScans) = 1;
                    });
                } else if (fault == QueueFault::NoReply) {
                    // Replies before the position come (HID first drains without waiting); the
                    // position's reply is never seen.
                    std::vector<qz::sim::ReadOutcome> reads(position - 1 + (hid ? 1 : 0),
                                                            qz::sim::ReadOutcome::Data);
                    reads.insert(reads.end(), kReplyReads, qz::sim::ReadOutcome::Timeout);
                    sim_->Sim().WithBus(
                        [&](qz::sim::UsbBus& bus) { bus.FindBySerial("R1")->ForceNextReads(reads); });
                }
            });
            if (fault == QueueFault::Leaves) {
                EXPECT_TRUE(got.left);
                EXPECT_LT(got.result, 2);
                continue;
            }
            if (fault == QueueFault::Busy) {
                // Retried from the refused access: each access reached the module once, in order.
                EXPECT_EQ(got.result, 2);
                EXPECT_EQ(got.performed, clean.performed);
                EXPECT_EQ(got.pointer, kPointerAfter);
            } else {
                EXPECT_LT(got.result, 2);
                EXPECT_EQ(got.pointer, kPointerBefore) << "the pointer waits for the block's replies";
            }
            if (fault == QueueFault::Failed) {
                // Behind the refused access only the clean-up reached the module.
                ASSERT_LE(scan, got.performed.size());
                EXPECT_TRUE(
                    std::equal(got.performed.begin(), got.performed.begin() + scan, clean.performed.begin()));
                for (size_t i = scan; i < got.performed.size(); ++i) {
                    EXPECT_TRUE(got.performed[i].address == dm::kAbstractcs ||
                                got.performed[i].address == dm::kAbstractauto)
                        << i;
                }
            }
            // The next operation pairs its replies with its own requests.
            OnSide([](RiscvSide& side) { side.dtm->Faults() = {}; });
            uint32_t value = 0;
            ASSERT_EQ(QZDAP_WriteD32(kRam, 0x5EED0000 + uint32_t(position)), 0u);
            ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
            EXPECT_EQ(value, 0x5EED0000 + uint32_t(position));
            std::vector<QZDAP_Access> again = HandList(data, block);
            ASSERT_EQ(RunList(again), 2);
            EXPECT_EQ(BusWord(kWritePointer), kPointerAfter);
            EXPECT_EQ(BusWord(block + uint32_t(data.size()) - 4),
                      uint32_t(data[data.size() - 4] | data[data.size() - 3] << 8 |
                               data[data.size() - 2] << 16 | uint32_t(data[data.size() - 1]) << 24));
        }
    }
}

TEST_P(RiscvBatchTest, AFaultAtEachPositionOfAFullQueueLetsNothingBehindItRunAndTheNextListWorks) {
    FaultsAtEachPositionOfAFullQueue();
}
TEST_P(RiscvBulkBatchTest, AFaultAtEachPositionOfAFullQueueLetsNothingBehindItRunAndTheNextListWorks) {
    FaultsAtEachPositionOfAFullQueue();
}

// Packets in flight, two at a time here: a refusal reported in the first packet's reply is found
// with the second already sent; its reply is read, then the rest of the scan the second packet cut
// goes with zeros shifted through the whole register, so that its Update-DR is a nop.
TEST_F(RiscvSimTest, ARefusalFoundBehindAPacketInFlightEndsTheCutScanAsANop) {
    Start(kHidOne, {}, true, R"("info": {"packetCount": 2})");
    std::vector<DmiOp> ops;
    for (uint32_t i = 0; i < 12; ++i) {
        ops.push_back(DmiWrite(dm::kData0, 0x11111111u * (i + 1)));
    }
    OnSide([](RiscvSide& side) {
        side.dtm->Performed().clear();
        side.dtm->Faults().passScans = 1;
        side.dtm->Faults().failedScans = 1;
    });
    sim_->ClearTrace();
    ASSERT_EQ(Session().debug.riscv.dmiObject->DmiBatch(ops, DmiBatchRule{false, false}), 1u);
    // 62 bytes of sequences a packet, 13 a scan (Select-DR 2, the shift 7, the exit 2, the idle 2);
    // a field of 8 cycles or less is never cut. The first packet ends in the fifth scan ahead of
    // its exit (61 bytes), the second after 24 of the 42 shift cycles of the tenth. Then 18 + 42
    // zeros in Shift-DR, Exit1-DR and Update-DR with TDI 0, and the two cycles into and in
    // Run-Test/Idle.
    const std::vector<Bytes> writes = sim_->Writes("R1");
    ASSERT_GE(writes.size(), 3u);
    const Bytes rest{0x14, 3, 60, 0, 0, 0, 0, 0, 0, 0, 0, 0x42, 0x00, 0x02, 0x03};
    EXPECT_EQ(Bytes(writes[2].begin() + 1, writes[2].begin() + 1 + rest.size()), rest);
    // Both packets went before the first reply was read.
    size_t sentBeforeReply = 0;
    for (const qz::sim::TraceRecord& r : sim_->Trace()) {
        if (r.direction == qz::sim::TraceDirection::HostToProbe) {
            ++sentBeforeReply;
        } else if (r.outcome == qz::sim::ReadOutcome::Data) {
            break;
        }
    }
    EXPECT_EQ(sentBeforeReply, 2u);
    OnSide([&](RiscvSide& side) {
        EXPECT_EQ(side.dtm->Performed(), RecordsOf({ops[0]})) << "nothing behind the refused access ran";
        side.dtm->Faults() = {};
    });
    uint32_t value = 0;
    ASSERT_EQ(QZDAP_WriteD32(kRam, 0x0D0E0A0D), 0u);
    ASSERT_EQ(QZDAP_ReadD32(kRam, &value), 0u);
    EXPECT_EQ(value, 0x0D0E0A0Du);
}

// Run and halt with one refused DMI access at each position (the halt query, then the request,
// the status read and the clearing write): a busy or failed result is retried, so each access
// reaches the module once, in the order of the run without a fault.
TEST_P(RiscvBatchTest, RunAndHaltTakeARefusedAccessAtEachPositionOnce) {
    Start(GetParam());
    ASSERT_NO_FATAL_FAILURE(LoadCountingLoop());
    // What each call makes without a fault, judged by address and written value (dmstatus reads
    // differ in the running bits).
    auto shape = [](const std::vector<qz::sim::DmiRecord>& records) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const qz::sim::DmiRecord& r : records) {
            out.emplace_back(r.address, r.op == kDmiOpWrite ? r.data : 0u);
        }
        return out;
    };
    ForgetPerformed();
    ASSERT_EQ(QZDAP_RISCV013_Run(), 0u);
    const auto runShape = shape(Performed());
    ForgetPerformed();
    ASSERT_EQ(QZDAP_RISCV013_Halt(), 0u);
    const auto haltShape = shape(Performed());
    ASSERT_EQ(runShape.size(), 4u);
    ASSERT_EQ(haltShape.size(), 4u);
    for (uint32_t qz::sim::DmiFaults::*fault :
         {&qz::sim::DmiFaults::busyScans, &qz::sim::DmiFaults::failedScans}) {
        for (uint32_t position = 0; position < 4; ++position) {
            SCOPED_TRACE(::testing::Message()
                         << (fault == &qz::sim::DmiFaults::busyScans ? "busy " : "failed ") << position);
            for (bool run : {true, false}) {
                OnSide([&](RiscvSide& side) {
                    side.dtm->Faults().passScans = position;
                    side.dtm->Faults().*fault = 1;
                });
                ForgetPerformed();
                ASSERT_EQ(run ? QZDAP_RISCV013_Run() : QZDAP_RISCV013_Halt(), 0u) << run;
                EXPECT_EQ(shape(Performed()), run ? runShape : haltShape) << run;
                EXPECT_EQ(QZDAP_RISCV013_IsHalted(), run ? 1u : 0u);
            }
        }
    }
    // A hart that has not halted by the batch's status read: the request is made again after the
    // clearing write and polled for; it never halts here, so the halt fails, and the next works.
    ASSERT_EQ(QZDAP_RISCV013_Run(), 0u);
    OnSide([](RiscvSide& side) { side.module->Config().neverHalts = true; });
    EXPECT_EQ(QZDAP_RISCV013_Halt(), 1u);
    OnSide([](RiscvSide& side) { side.module->Config().neverHalts = false; });
    EXPECT_EQ(QZDAP_RISCV013_Halt(), 0u);
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 0u);
    OnSide([](RiscvSide& side) { EXPECT_EQ(side.module->LastDmcontrolWrite(), 1u); });
}

// The packing of a step on one device (13 request bytes a scan, 15 for a write the module acts
// on: a command, abstractauto, dmcontrol; 62 bytes of sequences a packet).
TEST_F(RiscvSimTest, AStepsListsResumeAndHaltFillTheirPackets) {
    Start(kHidOne);
    ASSERT_NO_FATAL_FAILURE(LoadCountingLoop());
    auto packets = [&](auto call) {
        const size_t before = sim_->Writes("R1").size();
        call();
        return sim_->Writes("R1").size() - before;
    };
    Bytes data(2040, 0x5A);
    Bytes tail(8, 0xA5);
    // The feed and two pointer reads: 175 bytes in 3 packets.
    EXPECT_EQ(packets([] {
                  std::vector<QZDAP_Access> begin = BeginList();
                  ASSERT_EQ(RunList(begin), 3);
              }),
              3u);
    // 510 words in two chunks with the update: 6861 bytes; every packet filled to the byte, a
    // sequence cut at a packet's end costs its header byte again.
    EXPECT_EQ(packets([&] {
                  std::vector<QZDAP_Access> hand = HandList(data);
                  ASSERT_EQ(RunList(hand), 2);
              }),
              112u);
    // The 8 bytes before the ring's end with the update: 175 bytes, 3 packets.
    EXPECT_EQ(packets([&] {
                  std::vector<QZDAP_Access> hand = HandList(tail, kRing + 0x7F8);
                  ASSERT_EQ(RunList(hand), 2);
              }),
              3u);
    // Run: the halt query, then the request, its status read and the clearing write; halt the same.
    EXPECT_EQ(packets([] { ASSERT_EQ(QZDAP_RISCV013_Run(), 0u); }), 2u);
    EXPECT_EQ(QZDAP_RISCV013_IsHalted(), 1u);
    EXPECT_EQ(packets([] { ASSERT_EQ(QZDAP_RISCV013_Halt(), 0u); }), 2u);
    OnSide([](RiscvSide& side) {
        EXPECT_TRUE(side.hart->Halted());
        EXPECT_EQ(side.module->LastDmcontrolWrite(), 1u) << "the request cleared";
    });
}

TEST(RiscvCommandWords, RegisterNumbersAndMemorySizes) {
    EXPECT_EQ(AccessRegisterCommand(2034, 32, 0x20000), 0x002207B1u);
    EXPECT_EQ(AccessRegisterCommand(33, 32, 0x20000), 0x00221020u);
    EXPECT_EQ(AccessRegisterCommand(32, 32, 0x20000), 0x00220000u);
    EXPECT_EQ(AccessRegisterCommand(5, 64, 0x30000), 0x00331005u);
    EXPECT_EQ(AccessRegisterCommand(4161, 16, 0), 0u);
    EXPECT_EQ(AccessMemoryCommand(8, 0), 0x02000000u);
    EXPECT_EQ(AccessMemoryCommand(32, 0x90000), 0x02290000u);
    EXPECT_EQ(AccessMemoryCommand(128, 0), 0x02400000u);
    EXPECT_EQ(HartSelect(0xFFFFFFFF, 0x7FF), 0xFFFFFFFFu & (0xFC00003Fu | (0x3FFu << 16) | (1u << 6)));
}

}  // namespace
}  // namespace qz::probe::testing
