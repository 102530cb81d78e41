// Without a target object every export answers its guard value and touches nothing; queries
// also need a connection.
#include <cstdint>
#include <functional>
#include <string>

#include "Zorlib.h"
#include "chipdb/qz_mcu_dll.h"
#include "tests/proglib/fake_target.h"
#include "tests/proglib/texts_fixture.h"

namespace {

// Checks what the exports return in three situations: with no target object, with an object whose
// TargetConnectState is 0, and with a connected FakeTarget. ObjectGuardCases pairs a call with the
// value expected of it, and the first test walks that table and then checks that no operation name
// or state text was set. The later tests install a FakeTarget, change its public fields and
// compare the exports' answers with them. The last two tests deal with settings kept in globals,
// which need no object and outlive a single test.
struct GuardCase {
    const char* name;
    std::function<int64_t()> call;
    int64_t guardValue;
};

// Reduces a pointer to 0 for null and 1 otherwise, so that exports returning text or an object fit
// the numeric guardValue; an expected 0 then means null.
int64_t Pointer(const void* pointer) {
    return pointer == nullptr ? 0 : 1;
}

// The expected value differs by export because 0 is not a failure everywhere. GetDownloadFlashType
// and GetPageIndexByFlashPageList answer -1, since 0 is a real flash type and the index of the
// first page. ReadRegister answers 1, as it returns 0 on success. A new export needs its own
// failure value here, not a copied 0.
std::vector<GuardCase> ObjectGuardCases() {
    // These are static because the lambdas capture nothing and run after this function has
    // returned; ordinary locals could not be named in them. The cases share the same storage, so a
    // value written by one call would be seen by later ones.
    static uint8_t buffer[64];
    static int32_t length = 16;
    static uint32_t word = 0;
    return {
        {"GetDeviceCount",
         [] {
             // Left unset on purpose, as the case compares only the returned count.
             const char* s[20];
             return Zorlib_GetDeviceCount(s);
         },
         0},
        {"SelectUSBDevice", [] { return Zorlib_SelectUSBDevice("0"); }, 0},
        {"GetCurDeviceSN", [] { return Pointer(Zorlib_GetCurDeviceSN()); }, 0},
        {"GetCurrentOperation", [] { return Pointer(Zorlib_GetCurrentOperation()); }, 0},
        {"GetLastOperationState", [] { return Pointer(Zorlib_GetLastOperationState()); }, 0},
        {"GetRealTimeProportion", [] { return Zorlib_GetRealTimeProportion(); }, 0},
        {"GetTargetConnectState", [] { return Zorlib_GetTargetConnectState(); }, -1},
        {"Connect", [] { return Zorlib_Connect(); }, 0},
        {"RecognizeTarget", [] { return Zorlib_RecognizeTarget(); }, 0},
        {"CheckByPartNo", [] { return Zorlib_CheckByPartNo("QZ3201C064"); }, 0},
        {"ConnectByPartNo", [] { return Zorlib_ConnectByPartNo("QZ3201C064"); }, 0},
        {"GetChipNoList", [] { return Pointer(Zorlib_GetChipNoList()); }, 0},
        {"GetMCUMapSize", [] { return Zorlib_GetMCUMapSize(); }, 0},
        {"DisConnect", [] { return Zorlib_DisConnect(); }, 0},
        {"DisconnectMCU", [] { return Zorlib_DisconnectMCU(); }, 0},
        {"AutoConnect_MCU", [] { return Zorlib_AutoConnect_MCU(); }, 0},
        {"AutoDisConnect_MCU", [] { return Zorlib_AutoDisConnect_MCU(); }, 0},
        {"Download", [] { return Zorlib_Download("abcd", 0x20000000, 4, 0); }, 0},
        {"DownloadWithoutSRAM", [] { return Zorlib_DownloadWithoutSRAM("abcd", 0x20000000, 4, 0, 0); }, 0},
        {"Write", [] { return Zorlib_Write("abcd", 0x20000000, &length, 0); }, 0},
        {"Read", [] { return Zorlib_Read(buffer, 0x20000000, &length); }, 0},
        {"EasyRead", [] { return Zorlib_EasyRead(buffer, 0x20000000, &length); }, 0},
        {"Erasechip", [] { return Zorlib_Erasechip(); }, 0},
        {"Erasesector", [] { return Zorlib_Erasesector(0x08000000); }, 0},
        {"ErasePage", [] { return Zorlib_ErasePage(0x08000000, 1024); }, 0},
        {"GetDownloadFlashType", [] { return Zorlib_GetDownloadFlashType(0x08000000, 4); }, -1},
        {"GetWPStatebyAddress", [] { return Zorlib_GetWPStatebyAddress(0x08000000, 4); }, 0},
        {"AddressToPageStartAddress",
         [] {
             int32_t s;
             return Zorlib_AddressToPageStartAddress(0x08000000, &s);
         },
         0},
        {"GetPageIndexByFlashPageList", [] { return Zorlib_GetPageIndexByFlashPageList(0x08000000); }, -1},
        {"ConfigReadProtect", [] { return Zorlib_ConfigReadProtect(1); }, 0},
        {"SetOPTBytes", [] { return Zorlib_SetOPTBytes("abcd", 4); }, 0},
        {"GetOPTBytes", [] { return Zorlib_GetOPTBytes(reinterpret_cast<char*>(buffer), 16); }, 0},
        {"GetOPTBytesLength", [] { return Zorlib_GetOPTBytesLength(); }, 0},
        {"GetOneTPBytesLength", [] { return Zorlib_GetOneTPBytesLength(); }, 0},
        {"QZ_GetOneTPBytes", [] { return Zorlib_QZ_GetOneTPBytes(buffer, 8); }, 0},
        {"QZ_SetOneTPBytes", [] { return Zorlib_QZ_SetOneTPBytes(buffer, 8); }, 0},
        {"CheckReadProtectWork", [] { return Zorlib_CheckReadProtectWork(); }, 0},
        {"GetReadProtectFlag", [] { return Zorlib_GetReadProtectFlag(); }, 0},
        {"GetActualReadProtectFlag", [] { return Zorlib_GetActualReadProtectFlag(); }, 0},
        {"ResetCPU", [] { return Zorlib_ResetCPU(); }, 0},
        {"RunCPU", [] { return Zorlib_RunCPU(); }, 0},
        {"HaltCPU", [] { return Zorlib_HaltCPU(); }, 0},
        {"IsHaltCPU", [] { return Zorlib_IsHaltCPU(); }, 0},
        {"StepCPU", [] { return Zorlib_StepCPU(); }, 0},
        {"SetPC", [] { return Zorlib_SetPC(0x08000000); }, 0},
        {"SetMSP", [] { return Zorlib_SetMSP(0x20001000); }, 0},
        {"ResetAndHaltCPU", [] { return Zorlib_ResetAndHaltCPU(); }, 0},
        {"GetRegister", [] { return Zorlib_GetRegister(reinterpret_cast<char*>(buffer), &length); }, 0},
        {"ReadRegister", [] { return Zorlib_ReadRegister(&word, 0); }, 1},
        {"WriteRegister", [] { return Zorlib_WriteRegister(1, 0); }, 0},
        {"ReadRegisters",
         [] {
             // Room for 20 words, matching the register numbers 0 to 19; number 20 is refused by
             // the single-register exports.
             uint32_t v[20];
             return Zorlib_ReadRegisters(v, 0, 1);
         },
         0},
        {"WriteRegisters",
         [] {
             // Zeroed, unlike the array of the read case, because here the words are input to the
             // call.
             uint32_t v[20] = {};
             return Zorlib_WriteRegisters(v, 0, 1);
         },
         0},
        {"ReadDP", [] { return Zorlib_ReadDP(0, &word); }, 0},
        {"WriteDP", [] { return Zorlib_WriteDP(8, 0); }, 0},
        {"ReadAP", [] { return Zorlib_ReadAP(0xFC, &word); }, 0},
        {"WriteAP", [] { return Zorlib_WriteAP(0, 0); }, 0},
        {"GetDAP", [] { return Pointer(Zorlib_GetDAP()); }, 0},
        {"ReadD32", [] { return Zorlib_ReadD32(0x20000000, &word); }, 1},
        {"WriteD32", [] { return Zorlib_WriteD32(0x20000000, 0); }, 1},
        {"SelectJtagDevice", [] { return Zorlib_SelectJtagDevice(0); }, 0},
        {"GetJtagDeviceInfo",
         [] {
             uint32_t id[10];
             uint8_t ir[10];
             return Zorlib_GetJtagDeviceInfo(id, ir);
         },
         0},
        {"WriteIR", [] { return Zorlib_WriteIR(0xE); }, 0},
        {"WriteDR",
         [] {
             uint8_t i[4] = {}, o[4];
             return Zorlib_WriteDR(i, o, 32);
         },
         0},
        {"GetFlashBaseAddress", [] { return Zorlib_GetFlashBaseAddress(); }, 0},
        {"GetFlashSize", [] { return Zorlib_GetFlashSize(); }, 0},
        {"GetPageSize", [] { return Zorlib_GetPageSize(); }, 0},
        {"GetPageNumber", [] { return Zorlib_GetPageNumber(); }, 0},
        {"GetSramBaseAddress", [] { return Zorlib_GetSramBaseAddress(); }, 0},
        {"GetSRAMSize", [] { return Zorlib_GetSRAMSize(); }, 0},
        {"GetOPTRBaseAdress", [] { return Zorlib_GetOPTRBaseAdress(); }, 0},
        {"GetMCUSeries", [] { return Zorlib_GetMCUSeries(); }, 0},
        {"GetMCUCore", [] { return Zorlib_GetMCUCore(); }, 0},
        {"GetMCUType", [] { return Zorlib_GetMCUType(); }, 0},
        {"GetMCUID", [] { return Pointer(Zorlib_GetMCUID()); }, 0},
        {"GetMCUPartNo", [] { return Pointer(Zorlib_GetMCUPartNo()); }, 0},
        {"GetUID", [] { return Pointer(Zorlib_GetUID()); }, 0},
    };
}

using ZorlibGuardTest = ZorlibTextsTest;

TEST_F(ZorlibGuardTest, EveryExportAnswersItsGuardValueWithoutATargetObject) {
    // EXPECT rather than ASSERT lets the loop go on after a mismatch, and the streamed name tells
    // which export gave the wrong answer.
    for (const GuardCase& guard : ObjectGuardCases()) {
        EXPECT_EQ(guard.call(), guard.guardValue) << guard.name;
    }
    // An export that set its operation name or state text before looking for the object would
    // leave an entry in one of these lists, even if its return value were right.
    EXPECT_TRUE(names.empty());
    EXPECT_TRUE(states.empty());
}

// The object exists here but is not connected, so a check for a null object alone is not enough to
// pass.
TEST_F(ZorlibGuardTest, QueriesAnswerZeroOnAnUnconnectedObject) {
    FakeTarget& target = InstallFakeTarget();
    // Both flags are set to 1 so that the 0 expected from the two protection queries can come only
    // from the connection check, not from the fields.
    target.ReadProtectRequested = 1;
    target.ReadProtectActual = 1;
    // Has to follow InstallFakeTarget, which sets the state to 1.
    TargetConnectState = 0;
    uint32_t word = 7;
    int32_t pageSize = 0;
    EXPECT_EQ(Zorlib_GetFlashSize(), 0);
    EXPECT_EQ(Zorlib_GetFlashBaseAddress(), 0u);
    EXPECT_EQ(Zorlib_GetMCUPartNo(), nullptr);
    EXPECT_EQ(Zorlib_GetMCUID(), nullptr);
    EXPECT_EQ(Zorlib_GetReadProtectFlag(), 0);
    EXPECT_EQ(Zorlib_GetActualReadProtectFlag(), 0);
    EXPECT_EQ(Zorlib_GetDownloadFlashType(0x08000000, 4), -1);
    EXPECT_EQ(Zorlib_AddressToPageStartAddress(0x08000400, &pageSize), 0u);
    EXPECT_EQ(Zorlib_ReadRegister(&word, 0), 1);
    // The fake's EraseRange succeeds unless scripted otherwise, so a 0 here means the call was
    // turned away before reaching it.
    EXPECT_EQ(Zorlib_ErasePage(0x08000000, 1024), 0);
    EXPECT_EQ(Zorlib_GetCurrentOperation(), nullptr);
    EXPECT_EQ(Zorlib_GetDAP(), nullptr);
    // The list holds the recorded calls of all slots, so its being empty shows that none of the
    // queries above reached a recorded chip operation.
    EXPECT_EQ(target.calls.size(), 0u);
    // The state text needs only the object.
    ASSERT_NE(Zorlib_GetLastOperationState(), nullptr);
    // With an object the real state is returned, so 0 means present but unconnected, while -1 in
    // the table above means there is no object.
    EXPECT_EQ(Zorlib_GetTargetConnectState(), 0);
}

TEST_F(ZorlibGuardTest, QueriesReadTheConnectedObject) {
    FakeTarget& target = InstallFakeTarget();
    target.PartNumber = "QZ3201C064";
    target.SeriesCode = 3201;
    target.CoreCode = 1;
    // The units differ between these exports: flash and SRAM sizes are in KB, the page size is in
    // bytes and the page number is a count. 64 KB of flash in pages of 1024 bytes gives 64 pages.
    EXPECT_EQ(Zorlib_GetFlashBaseAddress(), 0x08000000u);
    EXPECT_EQ(Zorlib_GetFlashSize(), 64);
    EXPECT_EQ(Zorlib_GetPageSize(), 1024);
    EXPECT_EQ(Zorlib_GetPageNumber(), 64);
    EXPECT_EQ(Zorlib_GetSramBaseAddress(), 0x20000000u);
    EXPECT_EQ(Zorlib_GetSRAMSize(), 20);
    EXPECT_EQ(Zorlib_GetMCUSeries(), 3201);
    EXPECT_EQ(Zorlib_GetMCUCore(), 1);
    EXPECT_EQ(Zorlib_GetMCUType(), 0);
    EXPECT_STREQ(Zorlib_GetMCUPartNo(), "QZ3201C064");
    // The page records come from the chip-parameter library's selected chip.
    ASSERT_NE(QZ32MCU_InitParaByPartNo("QZ3201C064"), 0);
    int32_t pageSize = 0;
    // An address inside a page, not at its start, so that the rounding down is seen.
    const uint32_t start = Zorlib_AddressToPageStartAddress(0x08000765, &pageSize);
    ASSERT_GT(pageSize, 0);
    // The mask needs a page size that is a power of two and above zero, hence the assertion before
    // it. With 1024 bytes the mask clears the low ten bits and 0x08000765 becomes 0x08000400.
    EXPECT_EQ(start, 0x08000765u & ~uint32_t(pageSize - 1));
    // Indexes count from 0: with pages of 0x400 bytes, offset 0x765 lies in the second page, 0x400
    // to 0x7FF, which is index 1.
    EXPECT_EQ(Zorlib_GetPageIndexByFlashPageList(0x08000765), 1);
    // 0x08000000 plus 64 KB is 0x08010000, the first address after the flash, so no page holds it.
    EXPECT_EQ(Zorlib_GetPageIndexByFlashPageList(0x08010000), -1);
    // The type depends on the whole range, not only its start: 0 is flash, 2 is SRAM and 3 is a
    // range that begins in flash and leaves it. 0x0800FC00 plus 0x800 ends at 0x08010400, which is
    // 0x400 bytes past the flash. A negative length gives -1.
    EXPECT_EQ(Zorlib_GetDownloadFlashType(0x08000000, 0x400), 0);
    EXPECT_EQ(Zorlib_GetDownloadFlashType(0x20000000, 0x400), 2);
    EXPECT_EQ(Zorlib_GetDownloadFlashType(0x0800FC00, 0x800), 3);
    EXPECT_EQ(Zorlib_GetDownloadFlashType(0x08000000, -1), -1);
}

TEST_F(ZorlibGuardTest, SettersWorkBeforeInitAndReturnWhatTheyWereGiven) {
    // The argument is in kHz and the global in Hz, so 10000 is stored as 10000000.
    EXPECT_EQ(Zorlib_SetSpeed(10000), 1);
    EXPECT_EQ(TargetClockHz, 10000000u);
    // SetSpeed and SetInterface return 1 as a success mark, here even for interface 0. The flag
    // setters below return the flag they were given, so a 0 from those is not a failure.
    EXPECT_EQ(Zorlib_SetInterface(0), 1);
    EXPECT_EQ(TargetInterface, 0);
    EXPECT_EQ(Zorlib_SetInterface(1), 1);
    EXPECT_EQ(Zorlib_ResetBeforeConnect(1), 1);
    EXPECT_EQ(ResetBeforeConnectFlag, 1);
    EXPECT_EQ(Zorlib_ResetBeforeConnect(0), 0);
    EXPECT_EQ(Zorlib_isInDebug(1), 1);
    EXPECT_EQ(InDebugFlag, 1);
    EXPECT_EQ(Zorlib_isInDebug(0), 0);
    EXPECT_EQ(Zorlib_SetMcuDllLoadOutsideFlag(1), 1);
    EXPECT_EQ(Zorlib_GetMcuDllLoadOutsideFlag(), 1);
    EXPECT_EQ(Zorlib_SetMcuDllLoadOutsideFlag(0), 0);
    // TargetClockHz keeps its value after the test ends. Without this call the next test would
    // find 10000000 where it expects 500000.
    Zorlib_SetSpeed(500);
}

TEST_F(ZorlibGuardTest, TheLibraryDebugClockDefaultsTo500kHz) {
    // Before any SetSpeed in this process the library's own default holds; the test above
    // restores it.
    EXPECT_EQ(TargetClockHz, 500000u);
}

}  // namespace
