// The programming-library calls the console programmer makes, behind one interface, so that the
// console's logic runs against the real libZorlib.so in the program and against a fake in tests.
// Each method mirrors the export of the same name (Zorlib_<Name>) and returns what it returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qz::cli {

class ZorlibApi {
public:
    virtual ~ZorlibApi() = default;

    // Set-up and state.
    virtual int Init() = 0;
    virtual int UnInit() = 0;
    virtual int GetDeviceCount(const char** serials) = 0;  // room for 20 pointers
    // Probes on the bus, asked of the probe library itself (after a failed Init, which keeps no
    // list), a probe this user may not open counted too; below 1 when there is none.
    virtual int ProbesOnBus() = 0;
    virtual int SelectUSBDevice(const char* text) = 0;
    virtual const char* GetCurDeviceSN() = 0;
    virtual int SetInterface(int wire) = 0;
    virtual int SetSpeed(int kHz) = 0;
    virtual const char* GetLastOperationState() = 0;
    virtual const char* GetLastFailureCause() = 0;  // "" when no cause is known
    virtual int GetTargetConnectState() = 0;

    // Connect and recognition.
    virtual int Connect() = 0;
    virtual int RecognizeTarget() = 0;
    virtual int CheckByPartNo(const char* partNo) = 0;
    virtual int ConnectByPartNo(const char* partNo) = 0;
    virtual std::vector<const char*> GetChipNoList() = 0;  // the binding releases the array
    virtual int GetMCUMapSize() = 0;
    virtual int DisConnect() = 0;
    virtual int DisconnectMCU() = 0;

    // Programming, reading, erasing.
    virtual int Download(const char* data, uint32_t address, int32_t size, int32_t eraseFirst) = 0;
    virtual int Write(const char* data, uint32_t address, int32_t* length, int32_t accessMode) = 0;
    virtual int Read(uint8_t* buffer, uint32_t address, int32_t* length) = 0;
    virtual int Erasechip() = 0;
    virtual int ErasePage(uint32_t address, int32_t size) = 0;
    virtual int GetDownloadFlashType(uint32_t address, int32_t size) = 0;
    virtual int GetWPStatebyAddress(uint32_t address, int32_t size) = 0;
    virtual uint32_t AddressToPageStartAddress(uint32_t address, int32_t* pageSize) = 0;

    // Option bytes, OTP, read protection.
    virtual int ConfigReadProtect(int level) = 0;
    virtual int SetOPTBytes(const char* data, int length) = 0;
    virtual int GetOPTBytes(char* buffer, int length) = 0;
    virtual int GetOPTBytesLength() = 0;
    virtual int GetOneTPBytesLength() = 0;
    virtual int QZ_GetOneTPBytes(void* buffer, int length) = 0;
    virtual int QZ_SetOneTPBytes(const void* data, int length) = 0;

    // CPU control and registers.
    virtual int ResetCPU() = 0;
    virtual int RunCPU() = 0;
    virtual int HaltCPU() = 0;
    virtual int StepCPU() = 0;
    virtual int SetPC(int value) = 0;
    virtual int ResetAndHaltCPU() = 0;
    virtual int GetRegister(char* buffer, int* length) = 0;

    // Debug port, access ports, JTAG chain.
    virtual int ReadDP(int reg, uint32_t* value) = 0;
    virtual int WriteDP(int reg, uint32_t value) = 0;
    virtual int ReadAP(int reg, uint32_t* value) = 0;
    virtual int WriteAP(int reg, uint32_t value) = 0;
    virtual int SelectAP(int ap) = 0;
    virtual const void* GetDAP() = 0;
    virtual int SelectJtagDevice(int index) = 0;
    virtual int GetJtagDeviceInfo(uint32_t* idcodes, uint8_t* irLengths) = 0;
    virtual int WriteIR(int instruction) = 0;
    virtual int WriteDR(uint8_t* tdi, uint8_t* tdo, int bits) = 0;

    // Chip queries.
    virtual int GetFlashSize() = 0;
    virtual int GetSRAMSize() = 0;
    virtual uint32_t GetOPTRBaseAdress() = 0;
    virtual const char* GetMCUID() = 0;
    virtual const char* GetMCUPartNo() = 0;
};

}  // namespace qz::cli
