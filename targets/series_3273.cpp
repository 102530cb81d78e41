/*
 * Sets up a series whose pages are found by searching a table, which starts out as 512 pages of 1
 * KB.
 */
#include "targets/series_3273.h"

#include <algorithm>

#include "targets/routine_images.h"

QZ32MCU_3273::QZ32MCU_3273() {
    OneTPBase = 0x1FFF7000;
    SetOneTPBuffer(2048, 0xFFFFFFFF);
    UIDAddress = 0x1FFFB3E8;
    OPTBytesBase = 0x40022020;
    SetOPTBytesImage(88, 0xFF);
    ControllerBase = FMCBase;
    for (int32_t i = 0; i < kPageTableEntries; ++i) {
        const uint32_t start = FlashBase + uint32_t(i) * 1024;
        // End is inclusive: entry 2 runs from FlashBase + 2048 to FlashBase + 3071.
        PageTable[size_t(i)] = {start, start + 1023, 1};
    }
    ProgramRoutine = FindRoutineImage(RoutineId::Program3273);
    WPRegionCount = 40;
    ProgramUnitBits = 64;
    ErasePollLimit = 1000;
    ExtraRegions.push_back({0x1FFF7800, 0x1FFF782F, 48});
    ExtraRegions.push_back({0x1FFFF800, 0x1FFFF82F, 48});
}

int32_t QZ32MCU_3273::ReadOneTPBytes2(uint8_t* buffer) {
    return QZ32MCU::ReadOneTPBytes(buffer);
}

int32_t QZ32MCU_3273::PageIndexOf(uint32_t address) {
    // PageTableCount is public and can change, so the clamp keeps the search inside the array.
    const int32_t count = std::clamp(PageTableCount, 0, kPageTableEntries);
    for (int32_t i = 0; i < count; ++i) {
        if (PageTable[size_t(i)].Start <= address && address <= PageTable[size_t(i)].End) {
            return i;
        }
    }
    // Index 0 is also the first page, so callers cannot tell a miss from it.
    return 0;
}
