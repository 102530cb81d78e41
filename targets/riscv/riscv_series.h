// Series 32501 and 32103: RISC-V cores (RISC-V debug 0.13) with the classic controller. Core
// control goes through the probe library's RISC-V calls; every routine in SRAM is driven in
// slices (run, sleep, halt, look at the mailbox), the host touching memory only while the hart
// is halted.
#pragma once

#include <memory>

#include "targets/qz32mcu.h"

class QZ32MCU_32501 : public QZ32MCU {
public:
    static constexpr uint32_t kDcsrRegister = 2033;  // CSR number + 65
    static constexpr uint32_t kDpcRegister = 2034;
    static constexpr uint32_t kStackPointerRegister = 2;  // x2

    QZ32MCU_32501();

    /* 4 */ int32_t DebugInit() override;
    /* 5 */ int32_t DebugDeInit() override;
    /* 6 */ int32_t RunCPU() override;
    /* 7 */ int32_t HaltCPU() override;
    /* 8 */ int32_t StepCPU() override;
    /* 9 */ int32_t ResetAndHaltCPU() override;
    /* 10 */ int32_t ReadCoreRegisters() override;
    /* 11 */ SimpleStr FormatCoreRegisters() override;
    /* 14 */ int32_t WriteCoreRegisters() override;
    /* 15 */ int32_t RecognizeTarget(int32_t tellUser) override;
    /* 20 */ int32_t ResetCPU() override;
    /* 25 */ int32_t UnlockFlash() override;
    /* 34 */ int32_t BlankCheck(uint32_t address, uint32_t length, uint32_t& result) override;
    /* 37 */ int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 38 */ int32_t ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 39 */ int32_t MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) override;
    /* 45 */ int32_t ClearDebugEnable() override;
    /* 48 */ int32_t IsHaltCPU() override;
    /* 56 */ int32_t SetPC(uint32_t value) override;
    /* 57 */ int32_t GetPC(uint32_t& value) override;
    /* 58 */ int32_t SetMSP(uint32_t value) override;
    /* 59 */ int32_t GetMSP(uint32_t& value) override;
    /* 64 */ int32_t ClearResetVectorCatch() override;
    /* 65 */ int32_t WriteRegister(uint32_t value, uint32_t registerNumber) override;
    /* 66 */ int32_t ReadRegister(uint32_t& value, uint32_t registerNumber) override;
    /* 79 */ virtual int32_t WriteTargetMemory(const uint8_t* data, uint32_t address, uint32_t* length);

    uint32_t DebugStatus = 0;  // image of dcsr
    uint32_t DebugPC = 0;      // image of dpc
    // Slices in a row without progress that programming allows (a full ring the routine takes
    // nothing from, the wait for its final status) before "programming timeout!": the routine has
    // at most one ring of words left, so the bound does not grow with the length.
    int32_t IdleSliceLimit = 500;
};

class QZ32MCU_32103 : public QZ32MCU_32501 {
public:
    QZ32MCU_32103();

    /* 21 */ int32_t ConfigReadProtect(int32_t level) override;
    /* 22 */ int32_t ReadOPTBytes() override;
    /* 24 */ int32_t ReadOneTPPieces() override;
    /* 25 */ int32_t UnlockFlash() override;
    /* 29 */ int32_t EraseChip() override;
    /* 30 */ int32_t EraseBank0() override;
    /* 41 */ int32_t StopWindowWatchdog() override;
    /* 42 */ int32_t ArmFreeWatchdog() override;
    /* 46 */ int32_t FreezePeripherals() override;
    /* 47 */ int32_t UnfreezePeripherals() override;
    /* 60 */ int32_t WriteOPTBytes() override;
    /* 61 */ int32_t WriteOneTPBytes() override;
    /* 62 */ int32_t ReadActualReadProtect() override;
    /* 70 */ int32_t ReadWPState() override;

    // Opens the option registers (CTL.OBWEN) with the key pair; 1 when open.
    int32_t UnlockOptionWrite();

    uint32_t SeriesFMCBase = 0x40022000;
    uint32_t RCUBase = 0x40023800;
};

// The object a connect puts in place of the plain one once the core kind is known (the window
// program's choice): 32501 for kind 1, 32103 for kind 2; null for an Arm core (kind 0) or an
// unknown kind.
std::unique_ptr<QZ32MCU> MakeRiscvTargetForCoreKind(int32_t coreKind);
