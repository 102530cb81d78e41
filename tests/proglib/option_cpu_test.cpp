// Option and OTP bytes, read protection, CPU control and core registers through the exports.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Zorlib.h"
#include "tests/proglib/fake_target.h"
#include "tests/proglib/texts_fixture.h"

namespace {

using Strings = std::vector<std::string>;
using ZorlibOptionCpuTest = ZorlibTextsTest;

// Runs the option byte, OTP, read protection, CPU control and register exports against a
// FakeTarget whose slots are scripted to succeed or fail. A test sets an entry in results, calls
// the export, and then checks the return value, the texts gathered in names and states, and often
// how many calls reached the slot. The call counts separate a request refused by the export from
// one the chip operation failed. The CPU control exports share one pattern and are driven from a
// table of CpuCase rows, while the rest have tests of their own.
struct CpuCase {
    // Used both as the key into the fake's results and as the name whose calls are counted, so it
    // must match the string the override passes to Record.
    const char* slot;
    std::function<int32_t()> call;
    const char* name;
    const char* start;
    const char* success;
    const char* failure;
};

TEST_F(ZorlibOptionCpuTest, CpuExportsSetTheirNamesAndResultTexts) {
    const CpuCase cases[] = {
        {"ResetCPU", Zorlib_ResetCPU, "Reset CPU.", "Reset CPU.", "Reset CPU successfully.",
         "Reset CPU failed."},
        {"RunCPU", Zorlib_RunCPU, "Run CPU.", "Run CPU.", "Run CPU successfully.", "Run CPU failed."},
        {"HaltCPU", Zorlib_HaltCPU, "Halt CPU.", "Halt CPU.", "Halt CPU successfully.", "Halt CPU failed."},
        {"IsHaltCPU", Zorlib_IsHaltCPU, "Check CPU halt state .", "Check CPU halt state.", "CPU is halted.",
         "CPU is not halted."},
        {"StepCPU", Zorlib_StepCPU, "Step CPU.", "Step CPU.", "Step CPU successfully.", "Step CPU failed."},
        {"SetPC", [] { return Zorlib_SetPC(0x08000101); }, "Set PC Value.", "Set PC Value.",
         "Set PC value successfully.", "Set PC value failed."},
        {"SetMSP", [] { return Zorlib_SetMSP(0x20001000); }, "Set MSP Value.", "Set MSP Value.",
         "Set MSP value successfully.", "Set MSP value failed."},
        {"ResetAndHaltCPU", Zorlib_ResetAndHaltCPU, "Reset And Halt CPU.", "Reset And Halt CPU.",
         "Reset And Halt CPU successfully.", "Reset And Halt CPU failed."},
    };
    for (const CpuCase& cpu : cases) {
        for (int32_t outcome : {1, 0}) {
            // The comparisons below are against whole lists, so texts left from the previous round
            // would make them fail.
            names.clear();
            states.clear();
            // Installed anew for each outcome, because the count of 1 below relies on a call list
            // that starts empty.
            FakeTarget& target = InstallFakeTarget();
            target.results[cpu.slot] = outcome;
            EXPECT_EQ(cpu.call(), outcome) << cpu.slot;
            // The empty second entry is the name being cleared when the operation ends, on failure
            // as well as on success.
            EXPECT_EQ(names, (Strings{cpu.name, ""})) << cpu.slot;
            EXPECT_EQ(states, (Strings{cpu.start, outcome ? cpu.success : cpu.failure})) << cpu.slot;
            EXPECT_EQ(target.CallCount(cpu.slot), 1) << cpu.slot;
        }
    }
}

// Core code 4 is treated as RISC-V, which has no MSP, so the export has to fail with its own text.
TEST_F(ZorlibOptionCpuTest, SetMspOnRiscVWritesNothing) {
    FakeTarget& target = InstallFakeTarget();
    target.CoreCode = 4;
    EXPECT_EQ(Zorlib_SetMSP(0x20001000), 0);
    EXPECT_EQ(State(), "RISC-V: Set MSP value failed.");
    // The slot would have succeeded if called, so the failure must come from the core check.
    EXPECT_EQ(target.CallCount("SetMSP"), 0);
}

TEST_F(ZorlibOptionCpuTest, GetRegisterCopiesAtMostTheCallersLengthWithoutTerminator) {
    InstallFakeTarget();
    char buffer[64];
    // The filler makes the first byte beyond the copy visible, which a terminator written there
    // would overwrite.
    memset(buffer, '#', sizeof buffer);
    int32_t length = 10;
    ASSERT_EQ(Zorlib_GetRegister(buffer, &length), 1);
    EXPECT_EQ(length, 10);
    // Ten characters of the dump are "R0=0000000", one zero short of the full first register; the
    // eleventh byte is still the filler.
    EXPECT_EQ(std::string(buffer, 11), "R0=0000000#");
    // The length is the room available on entry and the bytes copied on return: 64 goes in and 35,
    // the length of the dump, comes out.
    length = 64;
    ASSERT_EQ(Zorlib_GetRegister(buffer, &length), 1);
    EXPECT_EQ(length, int32_t(strlen("R0=00000000 R1=00000001 R2=00000002")));
    length = -1;
    EXPECT_EQ(Zorlib_GetRegister(buffer, &length), 0);
}

TEST_F(ZorlibOptionCpuTest, ReadRegisterKeepsTheSlotsWordAndRefusesHighNumbers) {
    FakeTarget& target = InstallFakeTarget();
    uint32_t value = 0;
    // ReadRegister answers 0 for success and 1 for failure, the reverse of WriteRegister, which
    // answers 1 for success at the end of this test.
    EXPECT_EQ(Zorlib_ReadRegister(&value, 15), 0);
    // The fake delivers 0x1000 plus the register number, so register 15 gives 0x100F.
    EXPECT_EQ(value, 0x100Fu);
    target.results["ReadRegister"] = 0;
    EXPECT_EQ(Zorlib_ReadRegister(&value, 15), 1);
    EXPECT_EQ(Zorlib_ReadRegister(&value, 20), 1);
    EXPECT_EQ(Zorlib_WriteRegister(1, 20), 0);
    // Only the two reads of register 15 got through; number 20 was refused before the slot.
    EXPECT_EQ(target.CallCount("ReadRegister"), 2);
    EXPECT_EQ(target.CallCount("WriteRegister"), 0);
    EXPECT_EQ(Zorlib_WriteRegister(0x20001000, 13), 1);
}

TEST_F(ZorlibOptionCpuTest, OptionBytesCopiesStopAtTheImageOrTheCallersLength) {
    FakeTarget& target = InstallFakeTarget();
    std::vector<char> buffer(32, 0);
    ASSERT_EQ(Zorlib_GetOPTBytes(buffer.data(), 32), 1);
    EXPECT_EQ(State(), "Getting option bytes successfully.");
    // Byte 15 is the last of the 16-byte image, so the copy reached its end although the caller
    // offered 32.
    EXPECT_EQ(uint8_t(buffer[15]), 0xA5);
    EXPECT_EQ(buffer[16], 0) << "nothing past OPTBytesSize";
    EXPECT_EQ(Zorlib_GetOPTBytes(buffer.data(), -1), 0);

    const char written[4] = {1, 2, 3, 4};
    ASSERT_EQ(Zorlib_SetOPTBytes(written, 4), 1);
    EXPECT_EQ(states.back(), "Setting option bytes successfully.");
    EXPECT_EQ(target.OPTBytesImage[3], 4);
    // Writing four bytes replaces positions 0 to 3 and leaves the rest of the image as it was.
    EXPECT_EQ(target.OPTBytesImage[4], 0xA5);
    EXPECT_EQ(Zorlib_SetOPTBytes(written, -4), 0);
    target.results["WriteOPTBytes"] = 0;
    EXPECT_EQ(Zorlib_SetOPTBytes(written, 4), 0);
    EXPECT_EQ(State(), "Setting option bytes failed.");
    target.results["ReadOPTBytes"] = 0;
    EXPECT_EQ(Zorlib_GetOPTBytes(buffer.data(), 16), 0);
    EXPECT_EQ(State(), "Getting option bytes failed.");
    // The length still comes back as 16 while ReadOPTBytes is scripted to fail, so it does not
    // depend on a successful read.
    EXPECT_EQ(Zorlib_GetOPTBytesLength(), 16);
}

TEST_F(ZorlibOptionCpuTest, OtpWriteKeepsTheBytesTheCallerDoesNotGive) {
    FakeTarget& target = InstallFakeTarget();
    const uint8_t head[3] = {0xF1, 0xF2, 0xF3};
    ASSERT_EQ(Zorlib_QZ_SetOneTPBytes(head, 3), 1);
    // Bytes 4 to 8 are the chip's earlier content. The export reads the OTP area first, lays the
    // caller's three bytes over its start and writes the whole back.
    EXPECT_EQ(target.otpOnChip, (std::vector<uint8_t>{0xF1, 0xF2, 0xF3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(State(), "Setting otp bytes successfully.");
    uint8_t read[16] = {};
    ASSERT_EQ(Zorlib_QZ_GetOneTPBytes(read, 16), 1);
    EXPECT_EQ(read[7], 8);
    // The caller allowed 16 bytes but the OTP area has 8, so the copy stops there and this byte
    // keeps its initial zero.
    EXPECT_EQ(read[8], 0);
    EXPECT_EQ(Zorlib_QZ_GetOneTPBytes(read, -1), 0);
    EXPECT_EQ(Zorlib_QZ_SetOneTPBytes(head, -1), 0);
    target.results["ReadOneTPBytes"] = 0;
    states.clear();
    // Without the read-back the five bytes not given by the caller are unknown, so the export
    // gives up.
    EXPECT_EQ(Zorlib_QZ_SetOneTPBytes(head, 3), 0);
    EXPECT_TRUE(states.empty()) << "a failed read-back sets no text";
    EXPECT_EQ(Zorlib_QZ_GetOneTPBytes(read, 8), 0);
    EXPECT_EQ(State(), "Getting otp bytes failed.");
    target.OneTPSize = 0;
    EXPECT_EQ(Zorlib_QZ_GetOneTPBytes(read, 8), 0);
}

TEST_F(ZorlibOptionCpuTest, ReadProtectionConfigurationAndFlags) {
    FakeTarget& target = InstallFakeTarget();
    EXPECT_EQ(Zorlib_ConfigReadProtect(1), 1);
    EXPECT_EQ(names.front(), "Config read protect");
    EXPECT_EQ(states, (Strings{"Start the read protect Configuration process.",
                               "Setting read protection successfully."}));
    // Levels the series does not define are refused before the chip is touched.
    for (const int32_t level : {-1, 3, 0x3F, 1000}) {
        EXPECT_EQ(Zorlib_ConfigReadProtect(level), 0) << level;
        EXPECT_EQ(State(), "Setting read protection failed.");
    }
    // The one call is from level 1 above; the four refused levels added none.
    EXPECT_EQ(target.CallCount("ConfigReadProtect"), 1);
    target.results["ConfigReadProtect"] = 0;
    EXPECT_EQ(Zorlib_ConfigReadProtect(0), 0);
    EXPECT_EQ(State(), "Setting read protection failed.");
    // The two flags get different values so that an export reading the wrong one would be noticed.
    target.ReadProtectRequested = 1;
    target.ReadProtectActual = 0;
    EXPECT_EQ(Zorlib_GetReadProtectFlag(), 1);
    EXPECT_EQ(Zorlib_GetActualReadProtectFlag(), 0);
}

}  // namespace
