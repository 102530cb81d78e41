// The RISC-V series 32501 and 32103 end to end: the programming library connects to a simulated
// RV32 chip (classic controller around the hart behind a RISC-V DTM) over HID and bulk probes,
// and the series object drives its routines in slices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <typeinfo>
#include <vector>

#include "Zorlib.h"
#include "imagefile/image_checksums.h"
#include "platform/sleep.h"
#include "sim/chip/classic/classic_fmc.h"
#include "sim/chip/riscv/series_32103_chip.h"
#include "sim/firmware/chip_module.h"
#include "sim/firmware/debug_side.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/riscv/riscv_firmware.h"
#include "sim/testing/sim_fixture.h"
#include "sim/usb/usb_bus.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

namespace {

// Checks the series objects both by what their calls return and by what landed in the simulated
// chip. Scenario builds the JSON for one probe and its target, Connect starts the simulator from
// it and has the library recognise the chip, and the tests then drive CurrentTarget through Target
// or Target103. Flash reads back through the library, while SramWord, FmcRegister, BusWord and
// OnDevice look into the simulator directly. Faults are either written into the scenario or
// switched on in mid-test. CurrentTarget and the sleep scale are process-wide, so TearDown closes
// the library, then drops the simulator, then restores the scale.
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kSram = 0x20000000;
constexpr int32_t kJtag = 0;
constexpr int32_t kIdleSlices = 20;
constexpr uint32_t kFmc = 0x40022000;
constexpr uint32_t kOtp = 0x40022800;

// `targetExtra` holds further members of the target object, without a leading comma. The text ends
// in `}}]}`, which closes target, probe, list and root in that order; Connect counts on this
// ending when it inserts the probe's own faults.
std::string Scenario(const std::string& transport, const std::string& part, const std::string& idcode,
                     const std::string& targetExtra = {}) {
    return R"({"probes": [{"transport": ")" + transport + R"(", "serial": "RV1", "target": {"part": ")" +
           part + R"(", "swj": false, "jtagChain": [{"riscvDtm": true, "idcode": ")" + idcode + R"("}])" +
           (targetExtra.empty() ? "" : ", " + targetExtra) + "}}]}";
}

// The bytes step by 7 modulo 256, and `i >> 8` moves each 256-byte block on by one, so
// neighbouring blocks differ and data written to the wrong block is noticed. With seed 9, byte 0
// is 9, byte 1 is 16 and byte 256 is 10 instead of 9 again.
std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
    }
    return bytes;
}

// The parameter is the probe's transport, which goes straight into the scenario, so each TEST_P
// below runs once per transport.
class RiscvSeriesSimTest : public ::testing::TestWithParam<const char*> {
protected:
    // With a scale of 0 the library's waits cost no real time, yet they are still counted in the
    // sleep tally, which the timeout test relies on.
    void SetUp() override { qz::platform::SetSleepScale(0.0); }
    // The library is closed while its simulated probe still exists; only then may the simulator
    // go.
    void TearDown() override {
        Zorlib_UnInit();
        sim_.reset();
        qz::platform::SetSleepScale(1.0);
    }

    // Starts the simulator and connects the programming library, which leaves the series object
    // of the recognised chip as the current target.
    // `probeFaults`: the probe's own faults (an object's members).
    void Connect(const std::string& part = "QZ32501C128", const std::string& idcode = "0x1E100C5B",
                 const std::string& targetExtra = {}, const std::string& probeFaults = {}) {
        std::string scenario = Scenario(GetParam(), part, idcode, targetExtra);
        if (!probeFaults.empty()) {
            // Three characters from the end is just behind the target's closing brace and before
            // the probe's, so `faults` becomes a member of the probe. Faults of the chip go in
            // through `targetExtra` instead.
            scenario.insert(scenario.size() - 3, R"(, "faults": {)" + probeFaults + "}");
        }
        sim_ = std::make_unique<qz::sim::testing::SimFixture>(scenario);
        ASSERT_EQ(Zorlib_Init(), 1);
        ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
        Zorlib_SetInterface(kJtag);
        ASSERT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
        ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
        // This has to follow recognition, which may put another object into CurrentTarget; a limit
        // set earlier would be lost with the replaced one.
        if (auto* riscv = dynamic_cast<QZ32MCU_32501*>(CurrentTarget.get())) {
            riscv->IdleSliceLimit = kIdleSlices;  // the waits that only a fault runs out
        }
    }

    // Reads through the library and the probe, as a user would. A failed read is recorded as a
    // test failure but still returns the buffer, so the caller's comparison runs as well.
    std::vector<uint8_t> Flash(uint32_t address, size_t length) {
        std::vector<uint8_t> bytes(length);
        int32_t read = int32_t(length);
        EXPECT_EQ(Zorlib_Read(bytes.data(), address, &read), 1);
        return bytes;
    }

    // Runs `body` on the simulated chip while no request is served.
    template <typename Body>
    void OnChip(Body body) {
        sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            qz::sim::ProbeFirmware& fw = bus.FindBySerial("RV1")->Firmware();
            body(*fw.State<qz::sim::ChipSide>().chip, fw.State<qz::sim::RiscvSide>());
        });
    }
    // Takes a full address and turns it into the offset that the SRAM model expects. The read does
    // not pass through the probe, so it leaves no requests in the trace and works with the hart in
    // any state.
    uint32_t SramWord(uint32_t address) {
        uint32_t value = 0;
        OnChip([&](qz::sim::PartChip& chip, qz::sim::RiscvSide&) {
            chip.Chip().Sram().Read(address - kSram, 4, value, qz::sim::BusMaster::Debugger);
        });
        return value;
    }
    // Takes an offset into the controller, not an address, and asks the controller model itself.
    // BusWord goes through the address map instead and so sees whatever device sits in front; on
    // the 32103 that is an OptionRegisterFront.
    uint32_t FmcRegister(uint32_t offset) {
        uint32_t value = 0;
        OnChip([&](qz::sim::PartChip& chip, qz::sim::RiscvSide&) {
            chip.Chip().Fmc().Read(offset, 4, value, qz::sim::BusMaster::Debugger);
        });
        return value;
    }
    // A running total kept by the controller model. It proves that a refused call wrote nothing,
    // which reading back erased flash could not show if the bytes written were 0xFF.
    uint64_t ProgramWrites() {
        uint64_t writes = 0;
        OnChip([&](qz::sim::PartChip& chip, qz::sim::RiscvSide&) {
            writes = chip.Chip().Fmc().Work().programWrites;
        });
        return writes;
    }
    // The cast is to a reference, so a current target of another type throws std::bad_cast and
    // ends the test there instead of handing out a null pointer.
    QZ32MCU_32501& Target() { return dynamic_cast<QZ32MCU_32501&>(*CurrentTarget); }
    QZ32MCU_32103& Target103() { return dynamic_cast<QZ32MCU_32103&>(*CurrentTarget); }

    // A device of the chip's bus, by an address it serves.
    template <typename Device, typename Body>
    void OnDevice(uint32_t address, Body body) {
        sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            qz::sim::ProbeFirmware& fw = bus.FindBySerial("RV1")->Firmware();
            // The address must be one that the bus serves, because the result of Find is used
            // directly. A device of another type gives a null pointer, which the assertion below
            // catches.
            auto* device =
                dynamic_cast<Device*>(fw.State<qz::sim::DebugSide>().bus->Find(address)->device.get());
            // ASSERT_NE leaves only this lambda, so `body` is skipped and the failure recorded,
            // while the calling test carries on.
            ASSERT_NE(device, nullptr);
            body(*device);
        });
    }
    // Reads a full address over the chip's bus as the debugger would, but without probe or library
    // in between.
    uint32_t BusWord(uint32_t address) {
        uint32_t value = 0;
        sim_->Sim().WithBus([&](qz::sim::UsbBus& bus) {
            qz::sim::ProbeFirmware& fw = bus.FindBySerial("RV1")->Firmware();
            fw.State<qz::sim::DebugSide>().bus->Read(address, 4, value, qz::sim::BusMaster::Debugger);
        });
        return value;
    }
    void Connect103(const std::string& targetExtra = {}) {
        Connect("QZ32103R512", "0x1E200A6D", targetExtra);
    }

    // Held by pointer because a test may need two simulators one after the other, or one that is
    // started without Connect.
    std::unique_ptr<qz::sim::testing::SimFixture> sim_;
};

TEST_P(RiscvSeriesSimTest, ConnectMakesTheSeriesObjectOfTheChip) {
    Connect();
    ASSERT_NE(dynamic_cast<QZ32MCU_32501*>(CurrentTarget.get()), nullptr);
    EXPECT_STREQ(CurrentTarget->PartNumber.GetText(), "QZ32501C128");
    // FlashEnd is the last byte that belongs to the flash, not the first one after it: for 128 KB
    // it is 0x0801FFFF.
    EXPECT_EQ(CurrentTarget->FlashEnd, kFlash + 128 * 1024 - 1);
}

TEST_P(RiscvSeriesSimTest, ProgramsFiveBytesThroughTheRing) {
    Connect();
    const std::vector<uint8_t> data = {0x11, 0x22, 0x33, 0x44, 0x55};
    ASSERT_EQ(Target().ProgramBySRAM(data.data(), 5, kFlash + 0x400), 1);
    // Five data bytes and three of padding in the ring; W counts the data bytes only.
    EXPECT_EQ(SramWord(kSram + 0x800), 0x44332211u);
    // The first padding bytes show up here: the fifth data byte 0x55 is the lowest byte of the
    // second word, and three 0xFF bytes fill it up.
    EXPECT_EQ(SramWord(kSram + 0x804), 0xFFFFFF55u);
    EXPECT_EQ(SramWord(kSram + 0x7F0), kSram + 0x805);
    // The count is in words after padding: 5 data bytes and 3 of padding make 8 bytes, hence 2.
    EXPECT_EQ(SramWord(kSram + 0x7E8), 2u) << "count";
    EXPECT_EQ(SramWord(kSram + 0x7E0), 1u) << "status";
    EXPECT_EQ(Target().IsHaltCPU(), 1);
    const std::vector<uint8_t> back = Flash(kFlash + 0x400, 8);
    EXPECT_EQ(back, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0xFF, 0xFF, 0xFF}));
}

// A part may start and end anywhere inside a word: the bytes around it stay erased.
TEST_P(RiscvSeriesSimTest, ProgramsAPartThatStartsInsideAWord) {
    Connect();
    // The offsets cover all four positions inside a word, and 0x405 repeats position 1 one word
    // further on. With 0x123 (291) bytes the end also falls at varying positions.
    for (const uint32_t offset : {0x400u, 0x401u, 0x402u, 0x403u, 0x405u}) {
        SCOPED_TRACE(offset);
        const std::vector<uint8_t> data = Pattern(0x123, uint8_t(offset));
        ASSERT_EQ(Zorlib_Download(reinterpret_cast<const char*>(data.data()), kFlash + offset,
                                  int32_t(data.size()), 1),
                  1)
            << Zorlib_GetLastOperationState();
        std::vector<uint8_t> expected(8, 0xFF);
        // Inserting after the fourth byte leaves four 0xFF on either side of the data, matching a
        // read that starts 4 bytes early and is 8 bytes longer than the part.
        expected.insert(expected.begin() + 4, data.begin(), data.end());
        EXPECT_EQ(Flash(kFlash + offset - 4, expected.size()), expected);
        // The parts overlap from one turn to the next, so each needs erased flash to start from.
        ASSERT_EQ(Zorlib_Erasechip(), 1);
    }
}

TEST_P(RiscvSeriesSimTest, Programs64KBThenBlankChecksAndSumsIt) {
    Connect();
    const std::vector<uint8_t> data = Pattern(0x10000, 0x5A);
    ASSERT_EQ(Zorlib_Download(reinterpret_cast<const char*>(data.data()), kFlash, int32_t(data.size()), 1), 1)
        << Zorlib_GetLastOperationState();
    EXPECT_EQ(Flash(kFlash, data.size()), data);

    // A value that the check would not report, so the 0 expected below must have been written by
    // the call.
    uint32_t firstNotBlank = 0xDEAD;
    EXPECT_EQ(Target().BlankCheck(kFlash + 0x10000, 0x8000, firstNotBlank), 1);
    EXPECT_EQ(firstNotBlank, 0u);
    EXPECT_EQ(Target().BlankCheck(kFlash + 0xFFF1, 0x100, firstNotBlank), 0)
        << "the range starts in programmed bytes";
    // The reported address lies below the one asked for: 0xFFF1 is lowered to its word at 0xFFF0,
    // and the pattern byte there is 0xE9, so it is already the first that is not blank.
    EXPECT_EQ(firstNotBlank, kFlash + 0xFFF0);

    uint32_t sum = qz::imagefile::WordChecksum(data.data(), uint32_t(data.size()), kFlash);
    // The last argument goes both ways: it carries the expected sum in and the chip's sum out.
    // That is why a separate `wrong` is used for the failing call.
    EXPECT_EQ(Target().MemoryCheck(kFlash, uint32_t(data.size()), sum), 1);
    uint32_t wrong = sum + 1;
    EXPECT_EQ(Target().MemoryCheck(kFlash, uint32_t(data.size()), wrong), 0);
    EXPECT_EQ(wrong, sum) << "the chip's sum comes back";
    EXPECT_EQ(Target().IsHaltCPU(), 1) << "every routine run ends with the hart halted";
}

TEST_P(RiscvSeriesSimTest, ProgramDirectWritesWordsAndHalfWordsInsideTheFlashOnly) {
    Connect();
    QZ32MCU_32501& target = Target();
    const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    // Ranges that do not fit below FlashEnd are refused before the controller is touched: it
    // stays locked as it came out of reset.
    const uint32_t lockedCtl = FmcRegister(0x10);
    // Makes sure the lock bit is set to begin with; otherwise the later comparison with
    // `lockedCtl` could not show that the controller was left alone.
    ASSERT_NE(lockedCtl & 0x80u, 0u);
    const uint32_t end = target.FlashEnd;
    // Copied into a string so that the comparison is with the text as it stood before the refused
    // calls.
    const std::string textBefore = Zorlib_GetLastOperationState();
    EXPECT_EQ(target.ProgramDirect(six.data(), 6, end + 1), 0);
    // FlashEnd is 0x0801FFFF, so six bytes from 0x0801FFFC would reach 0x08020001, two bytes too
    // far. Four bytes from the same address end exactly on FlashEnd and are accepted further down.
    EXPECT_EQ(target.ProgramDirect(six.data(), 6, end - 3), 0) << "across FlashEnd";
    EXPECT_EQ(ProgramWrites(), 0u);
    EXPECT_EQ(FmcRegister(0x10), lockedCtl);
    EXPECT_EQ(Zorlib_GetLastOperationState(), textBefore) << "no text";

    ASSERT_EQ(target.ProgramDirect(six.data(), 6, kFlash + 0x800), 1);
    EXPECT_EQ(ProgramWrites(), 2u) << "one word and one half-word";
    EXPECT_EQ(Flash(kFlash + 0x800, 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 0xFF, 0xFF}));
    EXPECT_EQ(FmcRegister(0x10) & 0x01u, 0u) << "PG cleared";

    const std::vector<uint8_t> three = {7, 8, 9};
    // An odd length: the byte after the last data byte must stay 0xFF, whatever unit the tail is
    // written in.
    ASSERT_EQ(target.ProgramDirect(three.data(), 3, kFlash + 0x810), 1);
    EXPECT_EQ(Flash(kFlash + 0x810, 4), (std::vector<uint8_t>{7, 8, 9, 0xFF}));
    EXPECT_EQ(target.ProgramDirect(six.data(), 4, end - 3), 1) << "up to FlashEnd itself";
    EXPECT_EQ(Flash(end - 3, 4), (std::vector<uint8_t>{1, 2, 3, 4}));
}

TEST_P(RiscvSeriesSimTest, HaltRunStepAndResetTheHart) {
    Connect();
    QZ32MCU_32501& target = Target();
    // Eight increments of a0, then a jump to itself.
    std::vector<uint32_t> code(8, 0x00150513);
    // The jump to itself gives the free run a known place to end up, so PC and a0 can be checked
    // however long the hart runs before it is halted.
    code.push_back(0x0000006F);
    const uint32_t at = kSram + 0x1000;
    uint32_t bytes = uint32_t(code.size() * 4);
    ASSERT_EQ(target.HaltCPU(), 1);
    ASSERT_EQ(target.WriteTargetMemory(reinterpret_cast<const uint8_t*>(code.data()), at, &bytes), 1);
    ASSERT_EQ(target.SetPC(at), 1);
    // WriteRegister takes the value first and the register number second. Register 10 is a0, which
    // the code counts up, and register 2 is the stack pointer that GetMSP reads.
    ASSERT_EQ(target.WriteRegister(0, 10), 1);
    ASSERT_EQ(target.WriteRegister(0x20000700, 2), 1);

    ASSERT_EQ(target.StepCPU(), 1);
    uint32_t pc = 0;
    uint32_t a0 = 0;
    uint32_t dcsr = 0;
    ASSERT_EQ(target.GetPC(pc), 1);
    EXPECT_EQ(pc, at + 4) << "a step runs one instruction";
    ASSERT_EQ(target.ReadRegister(a0, 10), 1);
    EXPECT_EQ(a0, 1u);
    ASSERT_EQ(target.ReadRegister(dcsr, QZ32MCU_32501::kDcsrRegister), 1);
    // A step bit left set would make the following RunCPU execute a single instruction and stop
    // again.
    EXPECT_EQ(dcsr & 0x4u, 0u) << "dcsr.step cleared after the step";
    uint32_t sp = 0;
    ASSERT_EQ(target.GetMSP(sp), 1);
    EXPECT_EQ(sp, 0x20000700u) << "x2";
    EXPECT_EQ(target.SetMSP(0x12345678), 1);
    ASSERT_EQ(target.GetMSP(sp), 1);
    EXPECT_EQ(sp, 0x20000700u) << "SetMSP leaves x2 alone";

    char expected[64];
    // Built from the dcsr just read and the PC after one step, so nothing may run the hart between
    // those reads and the call to FormatCoreRegisters.
    std::snprintf(expected, sizeof expected, "DSCR =  %08X, DPC =  %08X", dcsr, at + 4);
    EXPECT_STREQ(target.FormatCoreRegisters().GetText(), expected);

    EXPECT_EQ(target.IsHaltCPU(), 1);
    ASSERT_EQ(target.RunCPU(), 1);
    EXPECT_EQ(target.IsHaltCPU(), 0);
    EXPECT_EQ(target.GetPC(pc), 0) << "dpc is not there while the hart runs";
    EXPECT_EQ(target.IsHaltCPU(), 0) << "GetPC does not halt";
    ASSERT_EQ(target.HaltCPU(), 1);
    EXPECT_EQ(target.IsHaltCPU(), 1);
    ASSERT_EQ(target.GetPC(pc), 1);
    // Eight increments of 4 bytes lie before the jump, so it sits at `at` + 32. One increment ran
    // in the step and the other seven in the free run, which makes a0 8.
    EXPECT_EQ(pc, at + 32) << "parked on the jump";
    ASSERT_EQ(target.ReadRegister(a0, 10), 1);
    EXPECT_EQ(a0, 8u);

    ASSERT_EQ(target.ResetAndHaltCPU(), 1);
    EXPECT_EQ(target.IsHaltCPU(), 1);
    ASSERT_EQ(target.ReadRegister(a0, 10), 1);
    EXPECT_EQ(a0, 0u) << "the hart was reset";
    EXPECT_STREQ(target.PartNumber.GetText(), "QZ32501C128") << "a reset identifies the chip again";
    EXPECT_EQ(target.ResetCPU(), 1);
}

// Does Connect's work by hand because it has to look at CurrentTarget between Zorlib_Connect and
// Zorlib_RecognizeTarget. typeid compares the exact class, where a dynamic_cast would also accept
// a derived one.
TEST_P(RiscvSeriesSimTest, TheLibraryMakesThe32501ForEveryRiscvKindThenTheRegistryTheSeries) {
    sim_ = std::make_unique<qz::sim::testing::SimFixture>(Scenario(GetParam(), "QZ32103R512", "0x1E200A6D"));
    ASSERT_EQ(Zorlib_Init(), 1);
    ASSERT_EQ(Zorlib_SelectUSBDevice("0"), 1);
    Zorlib_SetInterface(kJtag);
    ASSERT_EQ(Zorlib_Connect(), 1) << Zorlib_GetLastOperationState();
    EXPECT_EQ(typeid(*CurrentTarget), typeid(QZ32MCU_32501)) << "core kind 2 too";
    ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << Zorlib_GetLastOperationState();
    EXPECT_EQ(typeid(*CurrentTarget), typeid(QZ32MCU_32103));
    EXPECT_STREQ(CurrentTarget->PartNumber.GetText(), "QZ32103R512");
}

using qz::sim::OptionRegisterFront;
using qz::sim::OtpController;

TEST_P(RiscvSeriesSimTest, Series32103ProgramsAndErasesWithoutTouchingOptionWordThree) {
    Connect103();
    // Word 3 gets a value that stands out, so that any write reaching it during the download is
    // seen in the check at offset 0x4C.
    OnDevice<OptionRegisterFront>(kFmc, [](OptionRegisterFront& front) {
        front.SetStoredWords({0xFFFFFFAA, 0xFFFFFFFF, 0xFFFFFFFF, 0x12345678});
    });
    const std::vector<uint8_t> data = Pattern(0x1000, 9);
    // The 0x1000 bytes end at offset 0x80000, so the run covers the last 4 KB of the first 512 KB.
    ASSERT_EQ(Zorlib_Download(reinterpret_cast<const char*>(data.data()), kFlash + 0x7F000,
                              int32_t(data.size()), 1),
              1)
        << Zorlib_GetLastOperationState();
    EXPECT_EQ(Flash(kFlash + 0x7F000, data.size()), data);
    EXPECT_EQ(BusWord(kFmc + 0x4C), 0x12345678u) << "the run's write to STAT1 leaves option word 3";

    ASSERT_EQ(Zorlib_Erasechip(), 1) << Zorlib_GetLastOperationState();
    EXPECT_EQ(Flash(kFlash + 0x7F000, 16), std::vector<uint8_t>(16, 0xFF));

    ASSERT_EQ(Target103().FreezePeripherals(), 1);
    EXPECT_EQ(BusWord(0xE0044004) & 0x7u, 0x7u);
    EXPECT_EQ(BusWord(0xE0044008) & 0x1800u, 0x1800u);
    ASSERT_EQ(Target103().UnfreezePeripherals(), 1);
    EXPECT_EQ(BusWord(0xE0044008) & 0x1800u, 0u);
}

// Data is programmed first so that the end of the test means something: 0xFF afterwards shows that
// lifting the protection erased it. The low byte of option word 0 reads 0x55 while protected, and
// the debugger's read must then fail.
TEST_P(RiscvSeriesSimTest, Series32103ReadProtectionOnAndOffAgain) {
    Connect103();
    const std::vector<uint8_t> data = Pattern(64, 1);
    ASSERT_EQ(Target103().ProgramBySRAM(data.data(), 64, kFlash), 1);
    QZ32MCU_32103& target = Target103();
    ASSERT_EQ(target.ConfigReadProtect(1), 1) << Zorlib_GetLastOperationState();
    EXPECT_EQ(target.ReadProtectActual, 1);
    EXPECT_EQ(BusWord(kFmc + 0x40) & 0xFFu, 0x55u);
    std::vector<uint8_t> hidden(64);
    int32_t length = 64;
    EXPECT_EQ(Zorlib_Read(hidden.data(), kFlash, &length), 0) << "the debugger cannot read protected flash";
    ASSERT_EQ(target.ConfigReadProtect(0), 1) << Zorlib_GetLastOperationState();
    EXPECT_EQ(target.ReadProtectActual, 0);
    EXPECT_EQ(Flash(kFlash, 64), std::vector<uint8_t>(64, 0xFF)) << "lifting protection erased the flash";
}

// The 32501 writes its option bytes through the classic controller and relies on the chip's reset
// command to put them in force.
TEST_P(RiscvSeriesSimTest, Series32501ReadProtectionTakesEffectAtTheChipReset) {
    Connect();
    const std::vector<uint8_t> data = Pattern(64, 2);
    ASSERT_EQ(Target().ProgramBySRAM(data.data(), 64, kFlash), 1);
    struct Step {
        int32_t level;
        int32_t actual;
        bool flashReadable;
    };
    // The order matters: level 0 can only show its erase after level 1 has been in force. Both go
    // through the library's own call, and the level and the readability of the flash are checked
    // after each.
    for (const Step& step : {Step{1, 1, false}, Step{0, 0, true}}) {
        SCOPED_TRACE(step.level);
        ASSERT_EQ(Zorlib_ConfigReadProtect(step.level), 1) << Zorlib_GetLastOperationState();
        EXPECT_EQ(Target().ReadProtectActual, step.actual);
        std::vector<uint8_t> bytes(64);
        int32_t length = 64;
        EXPECT_EQ(Zorlib_Read(bytes.data(), kFlash, &length), step.flashReadable ? 1 : 0);
    }
    EXPECT_EQ(Flash(kFlash, 64), std::vector<uint8_t>(64, 0xFF)) << "lifting protection erased the flash";
}

// Walks WriteOPTBytes through its outcomes: refused without a valid image, written and read back,
// written without effect, and not started because the registers stay closed. Later parts build on
// the image left by earlier ones.
TEST_P(RiscvSeriesSimTest, Series32103WritesOptionBytesOnlyFromAValidImageAndChecksTheirEffect) {
    Connect103();
    QZ32MCU_32103& target = Target103();
    target.OPTBytesImageValid = false;
    EXPECT_EQ(target.WriteOPTBytes(), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Fail to set option bytes");

    // Reading fills the image from the chip, after which a write is accepted.
    ASSERT_EQ(target.ReadOPTBytes(), 1);
    EXPECT_EQ(target.OPTBytesImage[0], 0xAA);
    EXPECT_EQ(target.WPPresent, 0);
    // Image byte i is byte i % 4 of word i / 4, lowest byte first. Byte 4 therefore gives word 1
    // as 0xFFFFFF5C, and bytes 8 to 11 (00 00 20 00) give word 2 as 0x00200000.
    target.OPTBytesImage[4] = 0x5C;   // word 1: a user byte
    target.OPTBytesImage[10] = 0x20;  // word 2: a protected range from 0 to 0x20
    target.OPTBytesImage[11] = 0x00;
    target.OPTBytesImage[8] = 0x00;
    target.OPTBytesImage[9] = 0x00;
    ASSERT_EQ(target.WriteOPTBytes(), 1) << Zorlib_GetLastOperationState();
    OnDevice<OptionRegisterFront>(kFmc, [](OptionRegisterFront& front) {
        EXPECT_EQ(front.StoredWords()[0], 0xFFFFFFAAu);
        EXPECT_EQ(front.StoredWords()[1], 0xFFFFFF5Cu);
        EXPECT_EQ(front.StoredWords()[2], 0x00200000u);
    });
    ASSERT_EQ(target.ReadOPTBytes(), 1);
    EXPECT_EQ(target.WPPresent, 1);

    // An option write the chip ignores: the protection asked for never shows.
    OnChip([](qz::sim::PartChip& chip, qz::sim::RiscvSide&) {
        chip.Chip().Fmc().Faults().optionProgramIgnored = true;
    });
    // Asks for read protection through the image. With programming ignored the chip keeps its old
    // byte, so success can only be judged by reading the effect back.
    target.OPTBytesImage[0] = 0x55;
    EXPECT_EQ(target.WriteOPTBytes(), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Option bytes configuration did not work.");
    EXPECT_EQ(target.ConfigReadProtect(1), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Option bytes configuration did not work.");

    // Option registers that never open: nothing is written.
    OnChip([](qz::sim::PartChip& chip, qz::sim::RiscvSide&) {
        chip.Chip().Fmc().Faults().optionProgramIgnored = false;
        chip.Chip().Fmc().Faults().optionWriteEnableNeverSet = true;
        chip.Chip().Fmc().Reset();  // closes them again
    });
    // Earlier writes have already raised this counter, so it is sampled here and compared instead
    // of being expected to be 0. The image still asks for 0x55, so a stored 0xAA below shows that
    // nothing got through.
    uint32_t starts = 0;
    OnDevice<OptionRegisterFront>(kFmc, [&](OptionRegisterFront& front) { starts = front.OptionStarts(); });
    EXPECT_EQ(target.WriteOPTBytes(), 0);
    OnDevice<OptionRegisterFront>(kFmc, [&](OptionRegisterFront& front) {
        EXPECT_EQ(front.OptionStarts(), starts);
        EXPECT_EQ(front.StoredWords()[0] & 0xFFu, 0xAAu);
    });
}

// Follows one buffer through repeated writes: the write compares with what the chip holds and
// programs only words that differ, so writing the same buffer again programs none.
TEST_P(RiscvSeriesSimTest, Series32103WritesOnlyTheOtpWordsThatChange) {
    Connect103();
    QZ32MCU_32103& target = Target103();
    ASSERT_EQ(target.ReadOneTPPieces(), 1);
    EXPECT_EQ(target.OneTPBuffer, std::vector<uint8_t>(140, 0));
    target.OneTPBuffer[108] = 0x5A;  // item 96
    ASSERT_EQ(target.WriteOneTPBytes(), 1);
    uint32_t programs = 0;
    OnDevice<OtpController>(kOtp, [&](OtpController& otp) {
        programs = otp.Programs();
        EXPECT_EQ(otp.Bytes()[108], 0x5A);
    });
    EXPECT_EQ(programs, 1u) << "one word written";
    ASSERT_EQ(target.WriteOneTPBytes(), 1);
    OnDevice<OtpController>(kOtp,
                            [&](OtpController& otp) { EXPECT_EQ(otp.Programs(), programs) << "nothing"; });

    // A word whose bits cannot be taken back reads back otherwise.
    target.OneTPBuffer[108] = 0x01;
    // Going from 0x5A to 0x01 would need bits already set to return to 0, so the word cannot read
    // back as asked and the write has to fail.
    EXPECT_EQ(target.WriteOneTPBytes(), 0);
    // A poll that never ends: nothing is written, reads fail.
    OnDevice<OtpController>(kOtp, [&](OtpController& otp) {
        otp.Faults().pollNeverEnds = true;
        // Sampled again because the failed write before this may have counted as a program.
        programs = otp.Programs();
    });
    target.OneTPBuffer[0] = 0x77;
    EXPECT_EQ(target.WriteOneTPBytes(), 0);
    EXPECT_EQ(target.ReadOneTPPieces(), 0);
    OnDevice<OtpController>(kOtp, [&](OtpController& otp) { EXPECT_EQ(otp.Programs(), programs); });
}

// A full buffer makes every item that exists differ from the empty chip, so the program count
// shows exactly which items are written.
TEST_P(RiscvSeriesSimTest, Series32103WritesEveryExistingOtpItemOfAFullBuffer) {
    Connect103();
    QZ32MCU_32103& target = Target103();
    std::fill(target.OneTPBuffer.begin(), target.OneTPBuffer.end(), 0x11);
    ASSERT_EQ(target.WriteOneTPBytes(), 1);
    OnDevice<OtpController>(kOtp, [](OtpController& otp) {
        // Each program writes 4 bytes. Items 0 to 3 fill offsets 0 to 15, items 4 to 60 fill 16 to
        // 75, and items 96 to 124 fill 108 to 139: 27 words, or 108 of the 140 bytes.
        EXPECT_EQ(otp.Programs(), 4u + 15u + 8u) << "0-3, 4-60 and 96-124 in steps of 4";
        for (size_t offset = 0; offset < otp.Bytes().size(); ++offset) {
            // From item 4 on an item's offset is its number plus 12, so the items between 64 and
            // 95 would lie at offsets 76 to 107. Those bytes are not programmed and stay 0.
            const bool gap = offset >= 64 + 12 && offset < 96 + 12;
            EXPECT_EQ(otp.Bytes()[offset], gap ? 0x00 : 0x11) << offset;
        }
    });
    ASSERT_EQ(target.ReadOneTPPieces(), 1);
    EXPECT_EQ(target.OneTPBuffer[0], 0x11);
    EXPECT_EQ(target.OneTPBuffer[139], 0x11);
}

// Each mend under the fault it guards against.
TEST_P(RiscvSeriesSimTest, AHartThatNeverHaltsEndsTheRunBeforeAnythingIsLoaded) {
    Connect();
    OnChip([](qz::sim::PartChip&, qz::sim::RiscvSide& side) { side.module->Config().neverHalts = true; });
    // The hart has to be running, or the program would find it halted already and the fault would
    // not show.
    ASSERT_EQ(Target().RunCPU(), 1);
    const std::vector<uint8_t> data(8, 0x42);
    EXPECT_EQ(Target().ProgramBySRAM(data.data(), 8, kFlash), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Halt CPU failed!");
    EXPECT_EQ(ProgramWrites(), 0u);
}

TEST_P(RiscvSeriesSimTest, ARoutineThatNeverFinishesTimesOut) {
    Connect("QZ32501C128", "0x1E100C5B", R"("faults": {"routine": "neverAnswers"})");
    uint32_t result = 0xDEAD;
    EXPECT_EQ(Target().BlankCheck(kFlash, 0x400, result), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Blank check timeout!");
    EXPECT_EQ(result, 0u);
    // The checksum's wait over the whole flash is bounded by its work (4 KB a slice), not by a
    // slice per word (which waited about six minutes for 128 KB).
    uint32_t sum = 0;
    // Calls are counted, not time, since the sleep scale is 0. The limit works out as 32 slices
    // for 128 KB at 4 KB each, plus 110 for idle slices and set-up, 142 in all.
    const uint64_t sleepsBefore = qz::platform::SleepTallyNow().calls;
    EXPECT_EQ(Target().MemoryCheck(kFlash, 128 * 1024, sum), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Memory check timeout!");
    EXPECT_LE(qz::platform::SleepTallyNow().calls - sleepsBefore, 128u * 1024 / 4096 + 100 + 10)
        << "the slices and a few set-up waits";
    const std::vector<uint8_t> data(8, 0x42);
    EXPECT_EQ(Target().ProgramBySRAM(data.data(), 8, kFlash), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "programming timeout!") << "the final wait is bounded";
    EXPECT_EQ(Target().IsHaltCPU(), 1);
}

TEST_P(RiscvSeriesSimTest, OnlyStatusOneIsSuccess) {
    Connect("QZ32501C128", "0x1E100C5B", R"("faults": {"routine": "errorStatus"})");
    uint32_t result = 0;
    EXPECT_EQ(Target().BlankCheck(kFlash, 0x400, result), 0) << "erased, but the routine reports 3";
    // The correct sum for erased flash: 0x400 bytes are 0x100 words of 0xFFFFFFFF, which is
    // 0xFFFFFF00 after overflow. The check can thus fail only because of the routine's status.
    uint32_t sum = 0x100 * 0xFFFFFFFFu;
    EXPECT_EQ(Target().MemoryCheck(kFlash, 0x400, sum), 0);
    const std::vector<uint8_t> data(8, 0x42);
    EXPECT_EQ(Target().ProgramBySRAM(data.data(), 8, kFlash), 0);
    // More than one step: the status read goes out with the next step's feed and pointer reads,
    // and its 3 still ends the run before another byte is handed over.
    const std::vector<uint8_t> ring = Pattern(0x1000, 9);
    EXPECT_EQ(Target().ProgramBySRAM(ring.data(), uint32_t(ring.size()), kFlash), 0);
    EXPECT_EQ(SramWord(kSram + 0x7F0), kSram + 0x800 + 2040) << "one step handed over";
    EXPECT_EQ(Target().IsHaltCPU(), 1);
}

TEST_P(RiscvSeriesSimTest, ARingTheRoutineStopsTakingFromEndsInATimeout) {
    Connect("QZ32501C128", "0x1E100C5B", R"("faults": {"routine": "readPointerStuck"})");
    // 4096 bytes are more than the 2040 handed over in one step, so the host has to wait for the
    // read pointer to move, which it does not do here.
    const std::vector<uint8_t> data = Pattern(0x1000, 3);
    EXPECT_EQ(Target().ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "programming timeout!");
    EXPECT_EQ(Target().IsHaltCPU(), 1);
}

// The probe leaving in the middle of a ring hand-over (the longest run of requests written ahead
// of their replies in a run without the fault) ends the program with its text; the library waits
// for no reply it already lost.
TEST_P(RiscvSeriesSimTest, AProbeLeavingInTheMiddleOfAHandOverEndsTheProgramWithItsText) {
    const std::vector<uint8_t> data = Pattern(0x1000, 9);
    Connect();
    // Requests made while connecting. The trace is cleared next, so positions found in it count
    // from here and need this number added.
    const size_t before = sim_->Writes("RV1").size();
    sim_->ClearTrace();
    ASSERT_EQ(Target().ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash), 1);
    size_t written = 0;
    size_t due = 0;
    size_t runStart = 0;
    size_t runLength = 0;
    size_t longestStart = 0;
    size_t longest = 0;
    for (const qz::sim::TraceRecord& r : sim_->Trace()) {
        if (r.direction == qz::sim::TraceDirection::HostToProbe) {
            ++written;
            // `due` is the number of requests still waiting for a reply. From the second one on,
            // requests are being written ahead; such a run lasts until `due` is back at 0. For
            // three writes followed by three replies, the run starts at write 2 and has length 2.
            if (++due >= 2) {
                runStart = runLength == 0 ? written : runStart;
                if (++runLength > longest) {
                    longest = runLength;
                    longestStart = runStart;
                }
            }
        } else if (r.outcome == qz::sim::ReadOutcome::Data && due > 0 && --due == 0) {
            runLength = 0;
        }
    }
    ASSERT_GE(longest, 8u) << "a hand-over keeps its packets in flight";
    Zorlib_UnInit();
    sim_.reset();
    // Aims at the middle of the longest run, counted from the first request of a session. With 100
    // requests for connecting, a run starting at write 40 and 12 long, the probe leaves after
    // request 146. This needs the second session to send the same requests as the first.
    const size_t leaveAfter = before + longestStart + longest / 2;
    Connect("QZ32501C128", "0x1E100C5B", {},
            R"("leaveBus": {"afterRequests": )" + std::to_string(leaveAfter) + "}");
    EXPECT_EQ(Target().ProgramBySRAM(data.data(), uint32_t(data.size()), kFlash), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "programming data failed!");
}

// The routine itself cannot be loaded into SRAM, so the call must end with the loading text and
// not start the hart on whatever SRAM holds.
TEST_P(RiscvSeriesSimTest, AnImageThatCannotBeWrittenIsNotRun) {
    Connect("QZ32501C128", "0x1E100C5B", R"("faults": {"sramWritesRefused": true})");
    uint32_t result = 0;
    EXPECT_EQ(Target().BlankCheck(kFlash, 0x400, result), 0);
    EXPECT_STREQ(Zorlib_GetLastOperationState(), "Loading routine failed!");
}

// The probe library's bus, but the controller's status never shows the end flag once `words`
// program writes went out: a chip whose later steps end without it.
class EndFlagLostAfter : public qz::targets::TargetBus {
public:
    explicit EndFlagLostAfter(int words) : words_(words) {}
    qz::targets::BusResult ReadWord(uint32_t address, uint32_t& value) override {
        const qz::targets::BusResult ok = probe_.ReadWord(address, value);
        // With `words_` at 1, the status read after the first flash write still shows bit 0x20;
        // after the second write 2 > 1 holds and the bit is masked out. All other bits pass
        // through as read.
        if (address == kFmc + 0x0C && writes_ > words_) {
            value &= ~0x20u;
        }
        return ok;
    }
    qz::targets::BusResult WriteWord(uint32_t address, uint32_t value) override {
        // Only addresses below SRAM count, that is, flash. Writes to the controller at 0x40022000
        // must not count, or its set-up would use up the allowance.
        writes_ += address < 0x20000000 ? 1 : 0;
        return probe_.WriteWord(address, value);
    }
    qz::targets::BusResult ReadHalfWord(uint32_t address, uint16_t& value) override {
        return probe_.ReadHalfWord(address, value);
    }
    qz::targets::BusResult WriteHalfWord(uint32_t address, uint16_t value) override {
        writes_ += address < 0x20000000 ? 1 : 0;
        return probe_.WriteHalfWord(address, value);
    }
    qz::targets::BusResult ReadBlock(uint32_t address, uint8_t* data, uint32_t length) override {
        return probe_.ReadBlock(address, data, length);
    }
    qz::targets::BusResult WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) override {
        return probe_.WriteBlock(address, data, length);
    }

private:
    qz::targets::TargetBus& probe_ = qz::targets::ProbeBus();
    int words_;
    int writes_ = 0;
};

TEST_P(RiscvSeriesSimTest, ProgramDirectFailsAStepWithoutTheEndFlagOrStuckBusy) {
    Connect();
    const std::vector<uint8_t> six = {1, 2, 3, 4, 5, 6};
    EndFlagLostAfter firstStepOnly(1);
    Target().UseBus(firstStepOnly);
    EXPECT_EQ(Target().ProgramDirect(six.data(), 6, kFlash + 0x200), 0) << "the second step showed no end";
    // Puts the probe's bus back before the local wrapper goes out of scope, as the target would
    // otherwise keep using it.
    Target().UseBus(qz::targets::ProbeBus());
    EXPECT_EQ(Flash(kFlash + 0x200, 4), (std::vector<uint8_t>{1, 2, 3, 4})) << "the first step did program";
    OnChip([](qz::sim::PartChip& chip, qz::sim::RiscvSide&) {
        chip.Chip().Fmc().Faults().endFlagNeverSet = true;
    });
    EXPECT_EQ(Target().ProgramDirect(six.data(), 6, kFlash), 0);
    EXPECT_EQ(FmcRegister(0x10) & 0x01u, 0u) << "PG cleared";
    OnChip([](qz::sim::PartChip& chip, qz::sim::RiscvSide&) {
        chip.Chip().Fmc().Faults().endFlagNeverSet = false;
        chip.Chip().Fmc().Faults().stuckBusy = true;
    });
    // Each part of the test programs its own address (0x200, 0 and 0x100), so no failure can be
    // put down to flash that was programmed before.
    EXPECT_EQ(Target().ProgramDirect(six.data(), 6, kFlash + 0x100), 0);
}

// Here core kind 2 gives the 32103 at once, unlike the library's connect, which makes a 32501 for
// it until recognition. Kinds outside 1 and 2 give null, so callers have to check.
TEST(RiscvConnectObject, TheWindowProgramsChoiceFollowsTheCoreKind) {
    EXPECT_EQ(MakeRiscvTargetForCoreKind(0), nullptr);
    EXPECT_EQ(MakeRiscvTargetForCoreKind(3), nullptr);
    const std::unique_ptr<QZ32MCU> first = MakeRiscvTargetForCoreKind(1);
    const std::unique_ptr<QZ32MCU> second = MakeRiscvTargetForCoreKind(2);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(typeid(*first), typeid(QZ32MCU_32501));
    EXPECT_EQ(typeid(*second), typeid(QZ32MCU_32103));
}

TEST(RiscvReadyScenario, ConnectsToBothParts) {
    qz::platform::SetSleepScale(0.0);
    std::ifstream file(std::string(QZ_SOURCE_DIR) + "/sim/scenarios/riscv-parts.json");
    // The extra parentheses around the first iterator are needed: without them the line would
    // declare a function named `json`.
    const std::string json((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    qz::sim::testing::SimFixture sim(json);
    ASSERT_EQ(Zorlib_Init(), 1);
    Zorlib_SetInterface(kJtag);
    struct ProbePart {
        const char* probe;
        const char* part;
    };
    // Selects each probe by its serial, not by index, and moves from the first to the second
    // without closing the library in between.
    for (const ProbePart& each : {ProbePart{"RV501", "QZ32501C128"}, ProbePart{"RV103", "QZ32103R512"}}) {
        const char* probe = each.probe;
        ASSERT_EQ(Zorlib_SelectUSBDevice(probe), 1);
        ASSERT_EQ(Zorlib_Connect(), 1) << probe << ": " << Zorlib_GetLastOperationState();
        ASSERT_EQ(Zorlib_RecognizeTarget(), 1) << probe << ": " << Zorlib_GetLastOperationState();
        EXPECT_STREQ(CurrentTarget->PartNumber.GetText(), each.part);
    }
    // `sim` is a local here, so the library must be closed before the end of the test destroys it.
    Zorlib_UnInit();
    qz::platform::SetSleepScale(1.0);
}

INSTANTIATE_TEST_SUITE_P(Transports, RiscvSeriesSimTest, ::testing::Values("hid", "bulk"));

}  // namespace
