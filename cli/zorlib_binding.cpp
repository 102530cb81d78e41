/*
 * Connects the console's library interface to the real exports through one object without data of
 * its own. Most calls pass arguments and results straight through, so return codes and pointers
 * reach the caller as the library gave them. The exceptions are ProbesOnBus, which joins two
 * queries, GetChipNoList, which turns an array into a vector, and SetPC and GetRegister, which
 * convert integer types. No call is checked, locked or put in order here; that is left to the
 * caller and the library.
 */
#include "cli/zorlib_binding.h"

#include "QZDap.h"
#include "Zorlib.h"

#include <cstdlib>

namespace qz::cli {
namespace {

// Each method overrides a pure virtual one, so a signature that drifts from ZorlibApi stops the
// build instead of leaving a call unbound.
class LinkedLibrary final : public ZorlibApi {
public:
    int Init() override { return Zorlib_Init(); }
    int UnInit() override { return Zorlib_UnInit(); }
    int GetDeviceCount(const char** serials) override { return Zorlib_GetDeviceCount(serials); }
    int ProbesOnBus() override {
        const int listed = HIDDev_GetDeviceNum(nullptr);
        // A probe whose node this user may not open is on the bus: the permission line said so,
        // and no line may say there is no probe.
        const char* refusal = HIDDev_GetOpenRefusal();
        // The 1 means "at least one", not a count. A listing of 0 with a refusal text gives 1, 0
        // with a null or empty refusal stays 0, and 2 stays 2 whatever the refusal says.
        return listed < 1 && refusal != nullptr && refusal[0] != '\0' ? 1 : listed;
    }
    int SelectUSBDevice(const char* text) override { return Zorlib_SelectUSBDevice(text); }
    // The pointer is passed on without a copy, here and in the other text getters, so how long the
    // text lasts is up to the library.
    const char* GetCurDeviceSN() override { return Zorlib_GetCurDeviceSN(); }
    int SetInterface(int wire) override { return Zorlib_SetInterface(wire); }
    int SetSpeed(int kHz) override { return Zorlib_SetSpeed(kHz); }
    const char* GetLastOperationState() override { return Zorlib_GetLastOperationState(); }
    const char* GetLastFailureCause() override { return Zorlib_GetLastFailureCause(); }
    int GetTargetConnectState() override { return Zorlib_GetTargetConnectState(); }

    int Connect() override { return Zorlib_Connect(); }
    int RecognizeTarget() override { return Zorlib_RecognizeTarget(); }
    int CheckByPartNo(const char* partNo) override { return Zorlib_CheckByPartNo(partNo); }
    int ConnectByPartNo(const char* partNo) override { return Zorlib_ConnectByPartNo(partNo); }
    std::vector<const char*> GetChipNoList() override {
        // The array comes back without a length, so this size is its only bound and must describe
        // the same list.
        const int size = Zorlib_GetMCUMapSize();
        const char** array = Zorlib_GetChipNoList();
        std::vector<const char*> list;
        // A null array or a size of zero or less gives an empty list; a negative size would make
        // an invalid range.
        if (array != nullptr && size > 0)
            list.assign(array, array + size);
        // Freed after the copy, which took the pointers and not the texts. A null array needs no
        // branch, as free ignores null.
        std::free(const_cast<char**>(array));  // the array is ours; the texts are the library's
        return list;
    }
    int GetMCUMapSize() override { return Zorlib_GetMCUMapSize(); }
    int DisConnect() override { return Zorlib_DisConnect(); }
    int DisconnectMCU() override { return Zorlib_DisconnectMCU(); }

    int Download(const char* data, uint32_t address, int32_t size, int32_t eraseFirst) override {
        return Zorlib_Download(data, address, size, eraseFirst);
    }
    // The length goes by pointer here and in Read, unlike the size in Download, so the library
    // works on the caller's own variable.
    int Write(const char* data, uint32_t address, int32_t* length, int32_t accessMode) override {
        return Zorlib_Write(data, address, length, accessMode);
    }
    int Read(uint8_t* buffer, uint32_t address, int32_t* length) override {
        return Zorlib_Read(buffer, address, length);
    }
    int Erasechip() override { return Zorlib_Erasechip(); }
    int ErasePage(uint32_t address, int32_t size) override { return Zorlib_ErasePage(address, size); }
    int GetDownloadFlashType(uint32_t address, int32_t size) override {
        return Zorlib_GetDownloadFlashType(address, size);
    }
    int GetWPStatebyAddress(uint32_t address, int32_t size) override {
        return Zorlib_GetWPStatebyAddress(address, size);
    }
    uint32_t AddressToPageStartAddress(uint32_t address, int32_t* pageSize) override {
        return Zorlib_AddressToPageStartAddress(address, pageSize);
    }

    int ConfigReadProtect(int level) override { return Zorlib_ConfigReadProtect(level); }
    int SetOPTBytes(const char* data, int length) override { return Zorlib_SetOPTBytes(data, length); }
    int GetOPTBytes(char* buffer, int length) override { return Zorlib_GetOPTBytes(buffer, length); }
    int GetOPTBytesLength() override { return Zorlib_GetOPTBytesLength(); }
    int GetOneTPBytesLength() override { return Zorlib_GetOneTPBytesLength(); }
    int QZ_GetOneTPBytes(void* buffer, int length) override {
        return Zorlib_QZ_GetOneTPBytes(buffer, length);
    }
    int QZ_SetOneTPBytes(const void* data, int length) override {
        return Zorlib_QZ_SetOneTPBytes(data, length);
    }

    int ResetCPU() override { return Zorlib_ResetCPU(); }
    int RunCPU() override { return Zorlib_RunCPU(); }
    int HaltCPU() override { return Zorlib_HaltCPU(); }
    int StepCPU() override { return Zorlib_StepCPU(); }
    // The cast keeps the 32 bits: an address from 0x80000000 up arrives as a negative int and
    // comes out right, as -1 becomes 0xFFFFFFFF.
    int SetPC(int value) override { return Zorlib_SetPC(static_cast<uint32_t>(value)); }
    int ResetAndHaltCPU() override { return Zorlib_ResetAndHaltCPU(); }
    int GetRegister(char* buffer, int* length) override {
        // The export wants an int32_t pointer, so a local carries the value in and back. The
        // caller's length must not be null, and it is overwritten even when the call fails.
        int32_t n = *length;
        const int ok = Zorlib_GetRegister(buffer, &n);
        *length = n;
        return ok;
    }

    int ReadDP(int reg, uint32_t* value) override { return Zorlib_ReadDP(reg, value); }
    int WriteDP(int reg, uint32_t value) override { return Zorlib_WriteDP(reg, value); }
    int ReadAP(int reg, uint32_t* value) override { return Zorlib_ReadAP(reg, value); }
    int WriteAP(int reg, uint32_t value) override { return Zorlib_WriteAP(reg, value); }
    int SelectAP(int ap) override { return Zorlib_SelectAP(ap); }
    const void* GetDAP() override { return Zorlib_GetDAP(); }
    int SelectJtagDevice(int index) override { return Zorlib_SelectJtagDevice(index); }
    int GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths) override {
        return Zorlib_GetJtagDeviceInfo(idcodes, irLengths);
    }
    int WriteIR(int instruction) override { return Zorlib_WriteIR(instruction); }
    int WriteDR(uint8_t* tdi, uint8_t* tdo, int bits) override { return Zorlib_WriteDR(tdi, tdo, bits); }

    int GetFlashSize() override { return Zorlib_GetFlashSize(); }
    int GetSRAMSize() override { return Zorlib_GetSRAMSize(); }
    uint32_t GetOPTRBaseAdress() override { return Zorlib_GetOPTRBaseAdress(); }
    const char* GetMCUID() override { return Zorlib_GetMCUID(); }
    const char* GetMCUPartNo() override { return Zorlib_GetMCUPartNo(); }
};

}  // namespace

ZorlibApi& LinkedZorlib() {
    // Built on the first call and shared by later ones, so the reference stays good until the
    // program's statics are destroyed. Init is not called here; the caller does that through the
    // interface.
    static LinkedLibrary library;
    return library;
}

}  // namespace qz::cli
