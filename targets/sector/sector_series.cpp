/*
 * Lays out the sectors of the 3215 and turns addresses into sector indexes. Each constructor
 * applies its series facts and points activeTable_ at its own table; the 3215 constructor runs
 * first for a 3219 too, which then replaces that choice. Both SectorIndexOf methods search their
 * class's table through FindSector.
 */
#include "targets/sector/sector_series.h"

#include "targets/sector/sector_fmc_regs.h"
#include "targets/series_facts.h"

namespace {

constexpr int32_t kTwoAreaSectorsPerArea = 8;
constexpr int32_t kTwoAreaSecondFirst = 12;  // the second area's sectors are indexed from 12

template <size_t N>
int32_t FindSector(const std::array<SectorEntry, N>& table, uint32_t address) {
    for (size_t i = 0; i < N; ++i) {
        // Size 0 marks an empty entry; without this test its range 0 to 0 would match address 0.
        if (table[i].SizeKB != 0 && table[i].Start <= address && address <= table[i].End) {
            return int32_t(i);
        }
    }
    return 0;
}

}  // namespace

uint32_t QZ32MCU_3215::SectorKB(int32_t i) {
    if (i >= 24) {
        return 256;
    }
    // The pattern repeats every 12 sectors, which add up to 1 MB: sector 16 gives 4, so 64 KB.
    const int32_t inArea = i % 12;
    return inArea < 4 ? 16 : inArea == 4 ? 64 : 128;
}

QZ32MCU_3215::QZ32MCU_3215() {
    qz::targets::ApplySeriesFacts(*this, "QZ32MCU_3215");
    FMCBase = qz::targets::sectorfmc::kSectorFmcBase;
    ActiveFMCBase = qz::targets::sectorfmc::kSectorFmcBase;
    OPTBytesBase = 0x1FFFC000;
    ErasePollLimit = 50000;
    FillSectorTable(false);
    SectorTableCount = kSectorCount;
    activeTable_ = SectorTable;
}

void QZ32MCU_3215::FillSectorTable(bool twoArea) {
    SectorTable.fill(SectorEntry{0, 0, 0});
    uint32_t start = 0x08000000;
    for (int32_t i = 0; i < (twoArea ? 2 * kTwoAreaSectorsPerArea : kSectorCount); ++i) {
        uint32_t kb = SectorKB(i);
        int32_t index = i;
        if (twoArea) {
            kb = SectorKB(i % kTwoAreaSectorsPerArea);
            // Indexes jump but addresses stay contiguous: i = 8 becomes index 12 at 0x08080000,
            // after 512 KB.
            index = i < kTwoAreaSectorsPerArea ? i : i - kTwoAreaSectorsPerArea + kTwoAreaSecondFirst;
        }
        SectorTable[size_t(index)] = {start, start + kb * 1024 - 1, kb};
        start += kb * 1024;
    }
}

int32_t QZ32MCU_3215::SectorIndexOf(uint32_t address) {
    return FindSector(SectorTable, address);
}

int32_t QZ32MCU_3215::HasSectorTable() {
    return 1;
}

QZ32MCU_3219::QZ32MCU_3219() {
    qz::targets::ApplySeriesFacts(*this, "QZ32MCU_3219");
    activeTable_ = SecondSectorTable;
    secondAreaNumbering_ = true;
}

int32_t QZ32MCU_3219::SectorIndexOf(uint32_t address) {
    return FindSector(SecondSectorTable, address);
}
