// Series 3215 and 3219: the sector-organised flash controller at 0x40023C00. Sectors of 16, 64,
// 128 and 256 KB are erased by number; the option bytes live in two control registers.
#pragma once

#include <array>
#include <span>

#include "targets/qz32mcu.h"

struct SectorEntry {
    uint32_t Start;
    uint32_t End;  // inclusive
    uint32_t SizeKB;
};

class QZ32MCU_3215 : public QZ32MCU {
public:
    static constexpr int32_t kSectorCount = 31;

    QZ32MCU_3215();

    /* 79 */ virtual int32_t SectorIndexOf(uint32_t address);  // 0 when no sector holds it
    /* 80 */ virtual int32_t HasSectorTable();                 // 1

    int32_t ReadSRAMSize() override;
    int32_t ConfigReadProtect(int32_t level) override;
    int32_t ReadOPTBytes() override;
    int32_t UnlockFlash() override;
    int32_t UnlockOPTBytes() override;
    int32_t EraseChip() override;
    int32_t EraseRange(uint32_t address, uint32_t length) override;
    int32_t ErasePageAt(uint32_t address) override;
    int32_t ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
    uint32_t GetPageInfo(uint32_t address, uint32_t& size) override;
    int32_t BuildPageList() override;
    int32_t WriteOPTBytes() override;
    int32_t WriteOneTPBytes() override;
    int32_t ReadActualReadProtect() override;
    int32_t BuildWPRegions() override;
    int32_t ReadWPState() override;

    std::array<SectorEntry, kSectorCount> SectorTable{};
    int32_t SectorTableCount = 0;

    // The sector that holds the address inside the flash, or -1: unlike SectorIndexOf, no
    // address outside the flash is taken for sector 0.
    int32_t FindSectorIndex(uint32_t address) const;
    // The CTL bits that select sector `sector` (number field, and the second-area flag of the 3219).
    uint32_t SectorSelectBits(int32_t sector) const;

    // True when the option image read from a 1 MB part selects two areas (bit 6 of byte 9).
    bool TwoAreaMode() const;

protected:
    // Size in KB of sector i of the 3215 layout (16, 64, 128 per area of 1 MB; 256 from sector 24).
    static uint32_t SectorKB(int32_t i);

    // Fills SectorTable: sectors 0-30 in a row from the flash base or, in two-area mode, two
    // areas of eight sectors (0-7 from the flash base, 12-19 from its middle), the other entries
    // empty.
    void FillSectorTable(bool twoArea);
    // Makes the page count, the sector table, the page list and the write-protection regions
    // (with their state from the image) follow the area mode of the option image held. The page
    // list and the regions fill the table themselves, so all three always agree.
    void FollowAreaMode();

    // Erases one sector with SER set in CTL: number, START, error check, wait while BUSY (at most
    // `busyReads` reads). True when the controller reported no error.
    bool EraseOneSector(int32_t sector, int32_t busyReads);
    // The sectors that erasing [address, address + length) touches, in order; empty when any
    // byte of the range lies outside the flash.
    std::vector<int32_t> SectorsOfRange(uint32_t address, uint32_t length) const;
    // The write-protection regions from the sector table (region i = sector i).
    void BuildRegionsFromSectors();
    // The option image from the chip (both blocks); true when both reads succeeded. Sets the image,
    // WPPresent, the read-protection states and whether the image may be written back.
    int32_t ReadOptionImage();
    // The start of an option write: sleep, unlock the option registers, wait while BUSY.
    bool BeginOptionWrite(int32_t idleReads);
    // OBCTL1 = obctl1; OBCTL0 = obctl0 with the option start; waits while BUSY (at most
    // `startReads` reads, `pollSleepMs` between them), resets the chip and checks that the read
    // protection and the option registers are what was written.
    int32_t CommitOptionRegisters(uint32_t obctl0, uint32_t obctl1, int32_t startReads, uint32_t pollSleepMs);
    // After the option write's reset: read protection as requested; 1 when it is.
    int32_t ConfirmReadProtect();

    // The table this class erases and shows: SectorTable here, the second table in the 3219.
    std::span<const SectorEntry> activeTable_;
    bool secondAreaNumbering_ = false;  // 3219: sectors from 32 are numbered from 0 with bit 11
};

class QZ32MCU_3219 : public QZ32MCU_3215 {
public:
    static constexpr int32_t kSecondTableCount = 54;
    static constexpr int32_t kSmallSectorCount = 40;  // below 0x08400000

    QZ32MCU_3219();

    int32_t ReadOPTBytes() override;
    int32_t EraseRange(uint32_t address, uint32_t length) override;
    int32_t ErasePageAt(uint32_t address) override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;
    int32_t BuildPageList() override;
    int32_t WriteOPTBytes() override;
    int32_t BuildWPRegions() override;
    int32_t ReadWPState() override;
    int32_t SectorIndexOf(uint32_t address) override;

    // Filled by BuildWPRegions.
    std::array<SectorEntry, kSecondTableCount> SecondSectorTable{};

    // Size in KB of sector j below 0x08400000 (16, 64 and 128 KB in groups of 20).
    static uint32_t SmallSectorKB(int32_t j);

private:
    // Fills the second table from the flash size: the sectors below 0x08400000 that the flash
    // covers (0 to 39), then its sectors of 256 KB from 0x08400000 (40 upwards). Sectors keep
    // their numbers whatever the size, so a 5632 KB part has sectors 0 to 45.
    void FillSecondTable();
};
