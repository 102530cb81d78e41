// Series 32203: the dual-core series (main core and HSM core) with the two-bank controller at
// 0x49002014 and a flash layout rebuilt from its HSM option register.
#pragma once

#include "targets/hp/series_3271.h"

class QZ32MCU_32203 : public QZ32MCU_3271 {
public:
    QZ32MCU_32203();

    /* 9 */ int32_t ResetAndHaltCPU() override;
    /* 15 */ int32_t RecognizeTarget(int32_t tellUser) override;
    /* 17 */ int32_t ReadUID() override;
    /* 21 */ int32_t ConfigReadProtect(int32_t level) override;
    /* 22 */ int32_t ReadOPTBytes() override;
    /* 26 */ int32_t UnlockBank0() override;
    /* 27 */ int32_t UnlockBank1() override;
    /* 28 */ int32_t UnlockOPTBytes() override;
    /* 29 */ int32_t EraseChip() override;
    /* 32 */ int32_t EraseRange(uint32_t address, uint32_t length) override;
    /* 33 */ int32_t ErasePageAt(uint32_t address) override;
    /* 34 */ int32_t BlankCheck(uint32_t address, uint32_t length, uint32_t& result) override;
    /* 37 */ int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 38 */ int32_t ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) override;
    /* 39 */ int32_t MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) override;
    /* 46 */ int32_t FreezePeripherals() override;
    /* 60 */ int32_t WriteOPTBytes() override;
    /* 62 */ int32_t ReadActualReadProtect() override;
    /* 69 */ int32_t BuildWPRegions() override;
    /* 70 */ int32_t ReadWPState() override;
    // (from arguments flag, mode, size code): rebuilds the page list and flash regions from the
    // HSM option register (flag 0) or from the arguments, always from the unshrunk flash.
    /* 79 */ virtual int32_t RebuildLayout(int32_t fromArguments, int32_t mode, int32_t sizeCode);

    // The area an address lies in: 0 main flash, data flash and usable HSM areas (bank 0 runs),
    // 1 the HSM data flash (bank 1), 2 and 3 the special areas, -1 none.
    int32_t AreaOf(uint32_t address);

    // Each bank's lock (1 when locked afterwards), page erase, and double-word programming:
    // a double word is written only where the target is erased; one that differs from a
    // programmed target fails the run.
    int32_t LockBank(int32_t bank);
    int32_t ErasePageInBank(int32_t bank, uint32_t address);
    int32_t ProgramDoubleWords(int32_t bank, const uint8_t* data, uint32_t length, uint32_t address);
    // The option page (bank 0) and the HSM option double word (bank 1).
    int32_t EraseOptionPage(int32_t bank);
    int32_t WriteOptionBank0();
    int32_t WriteOptionHSM();
    // Sets bit 13 of 0x4900101C and writes 0xB0FF3000 to 0x40007000 before every erase,
    // programming and reset-halt.
    void PrepareBanks(uint32_t extraBits = 0);
    // The programming routine of the core in use for `bank`, run through the ring.
    int32_t RunBankRoutine(int32_t bank, const uint8_t* data, uint32_t length, uint32_t address);

    int32_t HSMSizeCode = -1;
    uint32_t SecondWWDGTBase = 0x4000DC00;  // no operation uses the second watchdogs
    uint32_t SecondFWDGTBase = 0x4000E000;
    uint32_t BankControllerBase = 0x49002014;
    uint32_t HSMAreaSize = 0;
    uint32_t HSMAreaAStart = 0;
    uint32_t HSMAreaBStart = 0;
    uint32_t HSMAreaAEnd = 0;  // exclusive
    uint32_t HSMAreaBEnd = 0;  // exclusive
    int32_t HSMOnly = 0;
    int32_t HSMEnable = 0;

private:
    // The flash size the chip parameters gave, kept aside from the FlashKB a shrinking layout
    // writes; and that written value, to tell it from a fresh load.
    uint32_t loadedFlashKB_ = 0;
    uint32_t layoutFlashKB_ = 0;
    bool layoutShrunk_ = false;
};
