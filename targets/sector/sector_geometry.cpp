// Geometry of series 3215 and 3219: the sector tables, the page list of sectors and the
// write-protection regions that follow the sectors.
#include <algorithm>

#include "chipdb/qz_mcu_dll.h"
#include "targets/little_endian.h"
#include "targets/sector/sector_series.h"

namespace {

constexpr uint32_t kKB = 1024;
constexpr uint32_t kTwoAreaFlashKB = 1024;
constexpr uint32_t kTwoAreaSectors = 16;
constexpr uint8_t kTwoAreaBit = 1u << 6;           // image byte 9
constexpr uint32_t kDrpBit = 1u << 15;             // halfword 4: the WP bits mean "protected" when set
constexpr uint32_t kBigSectorsStart = 0x08400000;  // 3219: sectors of 256 KB from here
constexpr uint32_t kBigSectorKB = 256;
constexpr uint32_t kSmallAreaKB = 4096;
constexpr int32_t kBigSectorFirst = 40;
constexpr int32_t kRegionsPerHalfWord = 12;

uint32_t ImageByte(const std::vector<uint8_t>& image, size_t offset) {
    return offset < image.size() ? image[offset] : 0xFF;
}

// Updates the protected flag of every region in the map from its write-protection bit: a clear
// bit protects, unless the option bytes turn the bits round (DRP set). Returns 1 when any is
// protected.
template <class BitOfRegion>
int32_t ApplyWriteProtectBits(std::map<int32_t, WPRegion>& regions, int32_t count, bool bitsMeanProtected,
                              BitOfRegion bitOf) {
    int32_t anyProtected = 0;
    for (int32_t i = 0; i < count; ++i) {
        const auto region = regions.find(i);
        if (region == regions.end()) {
            continue;  // a sector the layout lacks (two-area mode skips 8 to 11)
        }
        const bool bit = bitOf(i);
        region->second.Protected = bit == bitsMeanProtected ? 1 : 0;
        anyProtected |= int32_t(region->second.Protected);
    }
    return anyProtected;
}

}  // namespace

uint32_t QZ32MCU_3215::GetPageInfo(uint32_t address, uint32_t& size) {
    const int32_t sector = FindSectorIndex(address);
    if (sector < 0) {
        return 0;
    }
    size = activeTable_[size_t(sector)].SizeKB * kKB;
    return activeTable_[size_t(sector)].Start;
}

bool QZ32MCU_3215::TwoAreaMode() const {
    // Two-area mode counts only once the option bytes are known.
    return FlashKB == kTwoAreaFlashKB && OPTBytesImageValid &&
           (ImageByte(OPTBytesImage, 9) & kTwoAreaBit) != 0;
}

int32_t QZ32MCU_3215::BuildPageList() {
    PageList.clear();
    FillSectorTable(TwoAreaMode());
    // The first PageCount sectors of the table, each shown by its index, which is the number the
    // erases select (two-area mode: 0 to 7, then 12 to 19).
    for (size_t i = 0; i < SectorTable.size() && PageList.size() < PageCount; ++i) {
        const SectorEntry& sector = SectorTable[i];
        if (sector.SizeKB != 0) {
            PageList.push_back({uint32_t(i), "Sector", 0, 0, sector.Start, sector.End, sector.SizeKB * kKB});
        }
    }
    return 1;
}

void QZ32MCU_3215::FollowAreaMode() {
    if (FlashKB != kTwoAreaFlashKB) {
        return;
    }
    PageCount = TwoAreaMode() ? kTwoAreaSectors : QZ32MCU_GetPageNumber();
    BuildPageList();
    WPRegions.clear();
    BuildWPRegions();
    WPPresent = ReadWPState();
}

void QZ32MCU_3215::BuildRegionsFromSectors() {
    const uint64_t flashEnd = uint64_t(FlashBase) + uint64_t(FlashKB) * kKB - 1;
    const int32_t count = std::min<int32_t>(WPRegionCount, int32_t(activeTable_.size()));
    for (int32_t i = 0; i < count; ++i) {
        const SectorEntry& sector = activeTable_[size_t(i)];
        if (sector.SizeKB == 0) {
            continue;  // no such sector in this layout (two-area mode: 8 to 11)
        }
        if (sector.Start > flashEnd) {
            break;
        }
        // The last region's bit guards every sector above it as well.
        const uint64_t end = i == WPRegionCount - 1 ? flashEnd : sector.End;
        if (end > flashEnd) {
            break;
        }
        WPRegions.emplace(i, WPRegion{sector.Start, uint32_t(end), 0});
    }
}

int32_t QZ32MCU_3215::BuildWPRegions() {
    FillSectorTable(TwoAreaMode());
    BuildRegionsFromSectors();
    return 1;
}

int32_t QZ32MCU_3215::ReadWPState() {
    const uint32_t first = qz::targets::LoadLe16(OPTBytesImage.data() + 8);
    const uint32_t second = qz::targets::LoadLe16(OPTBytesImage.data() + 24);
    return ApplyWriteProtectBits(WPRegions, WPRegionCount, (first & kDrpBit) != 0, [&](int32_t i) {
        const uint32_t word = i < kRegionsPerHalfWord ? first : second;
        return (word >> (i % kRegionsPerHalfWord) & 1) != 0;
    });
}

uint32_t QZ32MCU_3219::SmallSectorKB(int32_t j) {
    const int32_t inGroup = j % 20;
    return inGroup < 4 ? 16 : inGroup == 4 ? 64 : 128;
}

void QZ32MCU_3219::FillSecondTable() {
    SecondSectorTable.fill(SectorEntry{0, 0, 0});
    const uint32_t smallKB = std::min(FlashKB, kSmallAreaKB);
    uint32_t start = FlashBase;
    uint32_t used = 0;
    for (int32_t j = 0; j < kSmallSectorCount && used < smallKB; ++j) {
        const uint32_t kb = SmallSectorKB(j);
        SecondSectorTable[size_t(j)] = {start, start + kb * kKB - 1, kb};
        start += kb * kKB;
        used += kb;
    }
    const uint32_t bigCount =
        std::min<uint32_t>(FlashKB > kSmallAreaKB ? (FlashKB - kSmallAreaKB) / kBigSectorKB : 0,
                           kSecondTableCount - kBigSectorFirst);
    for (uint32_t k = 0; k < bigCount; ++k) {
        const uint32_t at = kBigSectorsStart + k * kBigSectorKB * kKB;
        SecondSectorTable[size_t(kBigSectorFirst) + k] = {at, at + kBigSectorKB * kKB - 1, kBigSectorKB};
    }
}

int32_t QZ32MCU_3219::BuildWPRegions() {
    FillSecondTable();
    BuildRegionsFromSectors();
    return 1;
}

int32_t QZ32MCU_3219::BuildPageList() {
    PageList.clear();
    FillSecondTable();
    for (size_t i = 0; i < SecondSectorTable.size(); ++i) {
        const SectorEntry& sector = SecondSectorTable[i];
        if (sector.SizeKB != 0) {
            PageList.push_back({uint32_t(i), "Sector", 0, 0, sector.Start, sector.End, sector.SizeKB * kKB});
        }
    }
    return 1;
}

int32_t QZ32MCU_3219::ReadWPState() {
    // Regions 0-11: halfword 4 (OBCTL0 bits 16-27); 12-19: byte 12 (OBCTL1 bits 0-7); 20-31:
    // halfword 12 (OBCTL1 bits 16-27); 32-39: byte 28 (OBCTL1 bits 8-15). A clear bit protects,
    // as on the 3215, unless DRP (bit 15 of halfword 4) is set.
    const uint32_t first = qz::targets::LoadLe16(OPTBytesImage.data() + 8);
    const uint32_t area12 = ImageByte(OPTBytesImage, 12);
    const uint32_t second = qz::targets::LoadLe16(OPTBytesImage.data() + 24);
    const uint32_t area32 = ImageByte(OPTBytesImage, 28);
    return ApplyWriteProtectBits(WPRegions, WPRegionCount, (first & kDrpBit) != 0, [&](int32_t i) {
        if (i < 12) {
            return (first >> i & 1) != 0;
        }
        if (i < 20) {
            return (area12 >> (i - 12) & 1) != 0;
        }
        if (i < 32) {
            return (second >> (i - 20) & 1) != 0;
        }
        return (area32 >> (i - 32) & 1) != 0;
    });
}
