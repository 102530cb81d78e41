// A target object whose chip operations answer from a script and record their calls, so the
// exports' texts, guards and progress can be followed without a chip. Each recorded call also
// notes the operation name and state text current at that moment.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "targets/qz32mcu.h"

struct FakeCall {
    std::string slot;
    uint32_t address = 0;
    uint32_t length = 0;
    std::string name;   // OperationName at the call
    std::string state;  // OperationState at the call
};

class FakeTarget : public QZ32MCU {
public:
    // A 64 KB flash of 1 KB pages at 0x08000000 and 20 KB of SRAM at 0x20000000.
    FakeTarget();

    // Slots not listed succeed (1).
    std::map<std::string, int32_t> results;
    std::vector<FakeCall> calls;
    // Bytes ReadRange delivers: the low byte of each address.
    bool readFillsAddressBytes = true;
    SimpleStr registerDump = "R0=00000000 R1=00000001 R2=00000002";
    std::vector<uint8_t> otpOnChip;

    int32_t CallCount(const std::string& slot) const;
    std::vector<uint32_t> Lengths(const std::string& slot) const;

    int32_t HaltCPU() override { return Record("HaltCPU"); }
    int32_t RunCPU() override { return Record("RunCPU"); }
    int32_t StepCPU() override { return Record("StepCPU"); }
    int32_t ResetCPU() override { return Record("ResetCPU"); }
    int32_t ResetAndHaltCPU() override { return Record("ResetAndHaltCPU"); }
    int32_t IsHaltCPU() override { return Record("IsHaltCPU"); }
    int32_t SetPC(uint32_t value) override { return Record("SetPC", value); }
    int32_t SetMSP(uint32_t value) override { return Record("SetMSP", value); }
    int32_t ReadOPTBytes() override { return Record("ReadOPTBytes"); }
    int32_t WriteOPTBytes() override { return Record("WriteOPTBytes"); }
    int32_t ConfigReadProtect(int32_t level) override { return Record("ConfigReadProtect", level); }
    int32_t ReadOneTPBytes(uint8_t* buffer) override;
    int32_t WriteOneTPBytes() override;
    int32_t EraseChip() override { return Record("EraseChip"); }
    // Reports the range blank (result word 0) unless scripted to fail.
    int32_t BlankCheck(uint32_t address, uint32_t length, uint32_t& result) override {
        result = 0;
        return Record("BlankCheck", address, length);
    }
    int32_t EraseRange(uint32_t address, uint32_t length) override {
        return Record("EraseRange", address, length);
    }
    int32_t ErasePageAt(uint32_t address) override { return Record("ErasePageAt", address); }
    int32_t ProgramBySRAM(const uint8_t*, uint32_t length, uint32_t address) override {
        return Record("ProgramBySRAM", address, length);
    }
    int32_t ProgramDirect(const uint8_t*, uint32_t length, uint32_t address) override {
        return Record("ProgramDirect", address, length);
    }
    int32_t WriteRAM(const uint8_t*, uint32_t length, uint32_t address) override {
        return Record("WriteRAM", address, length);
    }
    int32_t MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) override {
        lastChecksum = checksum;
        return Record("MemoryCheck", address, length);
    }
    int32_t ClearDebugEnable() override { return Record("ClearDebugEnable"); }
    int32_t ReadRange(uint32_t address, uint32_t length, uint8_t* buffer) override;
    int32_t WriteBytes(const uint8_t*, uint32_t address, uint32_t& length, int32_t) override {
        return Record("WriteBytes", address, length);
    }
    SimpleStr FormatCoreRegisters() override { return registerDump; }
    int32_t ReadRegister(uint32_t& value, uint32_t index) override {
        value = 0x1000 + index;
        return Record("ReadRegister", index) ? 0 : 1;
    }
    int32_t WriteRegister(uint32_t value, uint32_t index) override {
        return Record("WriteRegister", index, value);
    }

    uint32_t lastChecksum = 0;

private:
    int32_t Record(const std::string& slot, uint32_t address = 0, uint32_t length = 0);
};

// Makes a FakeTarget the current target object with TargetConnectState 1 and returns it.
FakeTarget& InstallFakeTarget();
