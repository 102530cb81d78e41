// Series 3273: the second-generation controller in a one-bank (2 KB pages) or two-bank (1 KB
// pages) layout chosen by an option bit, with a page table rebuilt from that bit.
#pragma once

#include <array>

#include "targets/qz32mcu.h"

struct PageTableEntry {
    uint32_t Start;
    uint32_t End;  // inclusive
    uint32_t SizeKB;
};

struct ProtectedArea {
    uint32_t Start;
    uint32_t End;
    uint32_t Flag;
};

class QZ32MCU_3273 : public QZ32MCU {
public:
    static constexpr int32_t kPageTableEntries = 512;

    QZ32MCU_3273();

    /* 79 */ virtual int32_t ReadOneTPBytes2(uint8_t* buffer);  // the base ReadOneTPBytes
    /* 80 */ virtual int32_t PageIndexOf(uint32_t address);     // 0 when no entry holds it

    int32_t PageTableCount = kPageTableEntries;
    std::array<PageTableEntry, kPageTableEntries> PageTable{};
    uint32_t ControllerBase = 0x40022000;
    int32_t PagesPerBankMinusOne = 0;  // set by EraseRange
    uint32_t Bank1Base = 0;
    uint32_t Bank2Base = 0;
    int32_t BankPageSize = 0;
    int32_t ReadoutUnit = 0;
    int32_t DualBank = 0;
    // Code-readout 1, write protection 1A and 1B, securable 1, then the same for bank 2.
    std::array<ProtectedArea, 8> ProtectedAreas{};
};
