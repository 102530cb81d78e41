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
    /* 80 */ virtual int32_t PageIndexOf(uint32_t address);     // -1 when no entry holds it

    int32_t ConfigReadProtect(int32_t level) override;
    int32_t ReadOPTBytes() override;
    int32_t UnlockFlash() override;
    int32_t UnlockOPTBytes() override;
    int32_t EraseChip() override;
    int32_t EraseRange(uint32_t address, uint32_t length) override;
    int32_t ErasePageAt(uint32_t address) override;
    int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    int32_t StopWindowWatchdog() override;
    int32_t ArmFreeWatchdog() override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
    uint32_t GetPageInfo(uint32_t address, uint32_t& size) override;
    int32_t BuildPageList() override;
    int32_t WriteOPTBytes() override;
    int32_t WriteOneTPBytes() override;
    int32_t ReadActualReadProtect() override;
    int32_t BuildWPRegions() override;
    int32_t ReadWPState() override;
    int32_t OPTByteOffset(uint32_t address) override;
    void PutOPTBytes(const uint8_t* values, uint32_t byteCount, uint32_t address) override;

    // The bank layout the option image's bit 22 chooses (one bank of 2 KB pages or two of 1 KB),
    // and the page table rebuilt for it.
    void ApplyBankLayout();
    // Entries of BankPageSize from FlashBase over the flash, at most kPageTableEntries; addresses
    // after the last entry lie in no page.
    void RebuildPageTable();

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

private:
    // Erases the page-table entries first to last (bank = index / 256, page = index % 256),
    // with `countPages` adding one to the progress per page.
    int32_t ErasePages(int32_t first, int32_t last, bool countPages);
    // Programs whole double words at an 8-byte aligned address; every one must be erased.
    int32_t ProgramDoubleWords(uint32_t address, const uint8_t* data, uint32_t length);
    // Halts the core and opens the controller and its option registers.
    bool OpenOptionRegisters();
    // Starts the option registers' programming and reloads them; true when all of it went through.
    bool StartAndReloadOptions();
    // Whether the chip now holds the read protection last asked for.
    int32_t CheckReadProtectAfterReload();
};
