// Series 3215 and 3219: the sector-organised flash controller at 0x40023C00.
#pragma once

#include <array>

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
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;

    std::array<SectorEntry, kSectorCount> SectorTable{};
    int32_t SectorTableCount = 0;

protected:
    // Size in KB of sector i of the 3215 layout (16, 64, 128 per area of 1 MB; 256 from sector 24).
    static uint32_t SectorKB(int32_t i);
};

class QZ32MCU_3219 : public QZ32MCU_3215 {
public:
    static constexpr int32_t kSecondTableCount = 54;

    QZ32MCU_3219();

    int32_t SectorIndexOf(uint32_t address) override;
    int32_t FreezePeripherals() override;
    int32_t UnfreezePeripherals() override;

    // Filled by BuildWPRegions.
    std::array<SectorEntry, kSecondTableCount> SecondSectorTable{};
};
