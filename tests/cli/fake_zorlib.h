// A stand-in for libZorlib.so with a small memory model: 64 KB flash at 0x08000000 (1 KB pages),
// 20 KB SRAM at 0x20000000, 16 option bytes at 0x1FFFF800 and a 32-byte OTP block. Every call is
// logged; `fail` names the calls that return failure.
#pragma once

#include "cli/zorlib_api.h"

#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace qz::cli::testing {

// A test sets the public fields, runs the code under test, then checks `log` and the memory
// vectors. Assigning a fresh FakeZorlib to an existing one puts fields, memory and log back to
// their start values while the object stays in place, so code holding a reference to it keeps
// working.
class FakeZorlib : public ZorlibApi {
public:
    static constexpr uint32_t kFlashBase = 0x08000000;
    // Flash runs from 0x08000000 to 0x0800FFFF, which makes 64 pages; 0x08010000 is the first
    // address outside it.
    static constexpr uint32_t kFlashSize = 64 * 1024;
    static constexpr uint32_t kPageSize = 1024;
    static constexpr uint32_t kSramBase = 0x20000000;
    // 20 * 1024 is 0x5000, so SRAM ends at 0x20004FFF.
    static constexpr uint32_t kSramSize = 20 * 1024;
    static constexpr uint32_t kOptionBase = 0x1FFFF800;
    // The option block covers 0x1FFFF800 to 0x1FFFF80F.
    static constexpr int kOptionSize = 16;
    static constexpr int kOtpSize = 32;

    FakeZorlib();

    std::vector<std::string> log;  // one entry per call, e.g. "Download 08000000 1024 1"
    // Names are compared whole. An entry may carry an argument too: "SelectUSBDevice BAD1" fails
    // the selection of that one serial.
    std::set<std::string> fail;    // call names that fail ("Connect", "Read", ...)
    std::vector<std::string> serials{"SIM0001"};
    std::string state = "";  // GetLastOperationState ("" counts as none)
    std::string cause = "";  // GetLastFailureCause
    std::string mcuId = "0x41000410";
    std::string partNo = "QZ32F103C8";
    // The MSP value equals kSramBase + kSramSize, the first address past SRAM.
    std::string registerDump = "PC(R15) =  08000100, MSP =  20005000, ";
    int connectState = 0;
    std::set<uint32_t> failingAddresses;  // Download/Write of a part starting here fail
    std::set<uint32_t> protectedAddresses;
    uint32_t readWord = 0;          // what a 4-byte read outside the memory model returns
    int readsUntilWordMatches = 0;  // cmp: reads of `readWord` that return 0 first
    uint32_t dpValue = 0x2BA01477;
    uint8_t tdo[4] = {0xA5, 0x5A, 0x0F, 0xF0};
    // False lets SetOPTBytes succeed while the bytes read back do not match, which is how a test
    // reaches the verify failure of `setopt`.
    bool optionKeepsWrites = true;
    std::vector<const char*> chipList;
    // GetDAP hands this out as an untyped pointer, so the reader depends on the exact layout: two
    // 32-bit words, then 255 rows of six words from byte 8 on. Reordering or resizing a field
    // changes what the reader sees without a compile error.
    struct ApTable {
        int32_t count;
        int32_t last;
        uint32_t entries[255][6];
    } apTable{};

    // Each vector is indexed from the base of its region: address 0x08000800 is flash[0x800], and
    // 0x1FFFF804 is option[4].
    std::vector<uint8_t> flash, sram, option, otp;

    // Calls whose log entry begins with `name`.
    size_t Count(const std::string& name) const;

    int Init() override;
    int UnInit() override;
    int GetDeviceCount(const char** serials) override;
    // An empty bus is reported as -1, not as 0; otherwise the result is the number of serials.
    int ProbesOnBus() override { return serials.empty() ? -1 : static_cast<int>(serials.size()); }
    int SelectUSBDevice(const char* text) override;
    const char* GetCurDeviceSN() override;
    int SetInterface(int wire) override;
    int SetSpeed(int kHz) override;
    const char* GetLastOperationState() override;
    // The pointer aims into `cause` itself, so it goes stale as soon as a test assigns that field.
    const char* GetLastFailureCause() override { return cause.c_str(); }
    int GetTargetConnectState() override { return connectState; }
    int Connect() override;
    int RecognizeTarget() override;
    int CheckByPartNo(const char* partNo) override;
    int ConnectByPartNo(const char* partNo) override;
    // The list is copied but the texts are not: whatever the pointers in `chipList` refer to must
    // outlive their use.
    std::vector<const char*> GetChipNoList() override { return chipList; }
    int GetMCUMapSize() override { return static_cast<int>(chipList.size()); }
    int DisConnect() override;
    int DisconnectMCU() override;
    int Download(const char* data, uint32_t address, int32_t size, int32_t eraseFirst) override;
    int Write(const char* data, uint32_t address, int32_t* length, int32_t accessMode) override;
    int Read(uint8_t* buffer, uint32_t address, int32_t* length) override;
    int Erasechip() override;
    int ErasePage(uint32_t address, int32_t size) override;
    int GetDownloadFlashType(uint32_t address, int32_t size) override;
    int GetWPStatebyAddress(uint32_t address, int32_t size) override;
    uint32_t AddressToPageStartAddress(uint32_t address, int32_t* pageSize) override;
    int ConfigReadProtect(int level) override;
    int SetOPTBytes(const char* data, int length) override;
    int GetOPTBytes(char* buffer, int length) override;
    int GetOPTBytesLength() override { return kOptionSize; }
    int GetOneTPBytesLength() override { return kOtpSize; }
    int QZ_GetOneTPBytes(void* buffer, int length) override;
    int QZ_SetOneTPBytes(const void* data, int length) override;
    int ResetCPU() override { return Simple("ResetCPU"); }
    int RunCPU() override { return Simple("RunCPU"); }
    int HaltCPU() override { return Simple("HaltCPU"); }
    int StepCPU() override { return Simple("StepCPU"); }
    int SetPC(int value) override;
    int ResetAndHaltCPU() override { return Simple("ResetAndHaltCPU"); }
    int GetRegister(char* buffer, int* length) override;
    int ReadDP(int reg, uint32_t* value) override;
    int WriteDP(int reg, uint32_t value) override;
    int ReadAP(int reg, uint32_t* value) override;
    int WriteAP(int reg, uint32_t value) override;
    int SelectAP(int ap) override;
    // The table can be had only while connectState is nonzero; before that the caller gets null.
    const void* GetDAP() override { return connectState != 0 ? &apTable : nullptr; }
    int SelectJtagDevice(int index) override;
    int GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths) override;
    int WriteIR(int instruction) override;
    int WriteDR(uint8_t* tdi, uint8_t* tdo, int bits) override;
    // This and GetSRAMSize count in KB and are written out by hand, so they must change together
    // with kFlashSize and kSramSize.
    int GetFlashSize() override { return 64; }
    int GetSRAMSize() override { return 20; }
    uint32_t GetOPTRBaseAdress() override { return kOptionBase; }
    const char* GetMCUID() override { return mcuId.c_str(); }
    const char* GetMCUPartNo() override { return partNo.c_str(); }

private:
    // Shared by the calls that take no arguments. Each passes its own name, so the same word
    // serves in `fail` and in the log.
    int Simple(const std::string& name);
    // An exact lookup: "Connect" in `fail` leaves ConnectByPartNo working.
    bool Fails(const std::string& name) const { return fail.count(name) != 0; }
    uint8_t* Locate(uint32_t address, uint32_t size);

    std::vector<std::vector<char>> serialTexts_;
};

}  // namespace qz::cli::testing
