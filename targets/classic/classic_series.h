// Series classes that keep the classic flash controller of QZ32MCU and differ in constructor
// settings (and, in their own sources, in a few replaced operations). A series that differs
// from QZ32MCU only in settings has no class here: its series-table row names QZ32MCU as base.
#pragma once

#include "targets/qz32mcu.h"

class QZ32MCU_3205 : public QZ32MCU {
public:
    QZ32MCU_3205();
    void RaiseTargetClock() override;
};

class QZ32MCU_3225 : public QZ32MCU {
public:
    QZ32MCU_3225();
    void RaiseTargetClock() override;
};

// Main flash and the data-flash area (type 1), as the 32201 and 3255 series describe their flash.
int32_t ResetFlashRegionsWithDataFlash(QZ32MCU& target);

// Option bytes, read protection and unlocking on the bank-1 registers of this series' controller
// (series_32201.cpp).
class QZ32MCU_32201 : public QZ32MCU {
public:
    QZ32MCU_32201();
    /* 21 */ int32_t ConfigReadProtect(int32_t level) override;
    /* 22 */ int32_t ReadOPTBytes() override;
    /* 26 */ int32_t UnlockBank0() override;
    /* 27 */ int32_t UnlockBank1() override;
    /* 28 */ int32_t UnlockOPTBytes() override;
    /* 29 */ int32_t EraseChip() override;
    /* 37 */ int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 60 */ int32_t WriteOPTBytes() override;
    /* 62 */ int32_t ReadActualReadProtect() override;
    /* 69 */ int32_t BuildWPRegions() override;
    /* 70 */ int32_t ReadWPState() override;
    /* 74 */ int32_t ResetFlashRegions() override;
    uint32_t SeriesFMCBase = 0x40022000;  // the class's own controller-base copy
};

class QZ32MCU_32301 : public QZ32MCU {
public:
    QZ32MCU_32301();
    int32_t WriteOneTPBytes() override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
};

class QZ32MCU_32303 : public QZ32MCU {
public:
    QZ32MCU_32303();
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
};

class QZ32MCU_3231 : public QZ32MCU {
public:
    int32_t HaltCPU() override;
    int32_t ResetAndHaltCPU() override;
    int32_t ConfigReadProtect(int32_t level) override;
    // The halt before an option rewrite: ResetAndHaltCPU of QZ32MCU with a core-only reset
    // (AIRCR VECTRESET), so the peripherals keep their state; a core that never halts gives 1.
    int32_t ResetCoreAndHalt();
};

class QZ32MCU_3235 : public QZ32MCU {
public:
    QZ32MCU_3235();
    int32_t ConfigReadProtect(int32_t level) override;
    int32_t UnlockOPTBytes() override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
};

class QZ32MCU_3237 : public QZ32MCU {
public:
    QZ32MCU_3237();
    int32_t ConfigReadProtect(int32_t level) override;
    int32_t UnlockFlash() override;
    int32_t UnlockOPTBytes() override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
    int32_t WriteOneTPBytes() override;
};

class QZ32MCU_3239 : public QZ32MCU {
public:
    QZ32MCU_3239();
    int32_t ConfigReadProtect(int32_t level) override;
    int32_t ReadOPTBytes() override;
    int32_t UnlockOPTBytes() override;
    int32_t EraseChip() override;
    int32_t EraseRange(uint32_t address, uint32_t length) override;
    int32_t ErasePageAt(uint32_t address) override;
    int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
    int32_t WriteOPTBytes() override;
    int32_t WriteOneTPBytes() override;

    // The bank-swap bit (bit 7 of option byte 2) as the option-byte image holds it: set, the
    // bank-1 registers serve the addresses from Bank1Start; clear, those below it.
    bool BankSwapBitSet() const;
    // Whether CTL1, ADDR1 and STAT1 (rather than the bank-0 registers) serve the address.
    bool Bank1RegistersServe(uint32_t address) const;
};

// 32-byte option image written as half-words, and the OTP block (series_3255.cpp).
class QZ32MCU_3255 : public QZ32MCU {
public:
    QZ32MCU_3255();
    /* 21 */ int32_t ConfigReadProtect(int32_t level) override;
    /* 60 */ int32_t WriteOPTBytes() override;
    /* 61 */ int32_t WriteOneTPBytes() override;
    /* 62 */ int32_t ReadActualReadProtect() override;
    /* 74 */ int32_t ResetFlashRegions() override;
    uint32_t SeriesFMCBase = 0x40022000;  // the class's own controller-base copy
};
