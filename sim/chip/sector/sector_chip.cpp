#include "sim/chip/sector/sector_chip.h"

#include "sim/chip/sector/sector_fmc_regs.h"

namespace qz::sim {

namespace {

constexpr uint32_t kSectorUidAddress = 0x1FFF7A10;
constexpr int32_t kMostSectors = 64;
constexpr uint32_t kTwoAreaFlashBytes = 1024 * 1024;
constexpr int32_t kSectorsPerArea = 8;
constexpr int32_t kSecondAreaFirstSector = 12;

// The 1 MB 3215 in two-area mode: two areas of 4 x 16, 64 and 3 x 128 KB, the second from the
// middle of the flash with its sectors indexed from 12.
std::vector<SectorSpan> TwoAreaSectors(uint32_t flashBase) {
    std::vector<SectorSpan> sectors(size_t(kSecondAreaFirstSector + kSectorsPerArea), SectorSpan{0, 0});
    uint32_t start = flashBase;
    for (int32_t i = 0; i < 2 * kSectorsPerArea; ++i) {
        const int32_t inArea = i % kSectorsPerArea;
        const uint32_t size = (inArea < 4 ? 16 : inArea == 4 ? 64 : 128) * 1024u;
        const int32_t index = i < kSectorsPerArea ? i : i - kSectorsPerArea + kSecondAreaFirstSector;
        sectors[size_t(index)] = SectorSpan{start, size};
        start += size;
    }
    return sectors;
}

}  // namespace

void FitSectorController(ClassicChipConfig& chip, const chipdb::ChipRecord& record, SectorSeries series) {
    SectorFlashLayout layout;
    layout.series = series;
    layout.flashBase = chip.flash.flashBase;
    layout.otpSize = chip.flash.otpSize;  // the series' OTP size, from the chip's model
    // The chip table's erase units are the sectors, by index.
    for (int32_t i = 0; i < kMostSectors; ++i) {
        const auto page = chipdb::FindPage(record, i);
        if (page) {
            layout.sectors.resize(size_t(i) + 1, SectorSpan{0, 0});
            layout.sectors[size_t(i)] = SectorSpan{page->start, page->size};
        }
    }
    if (layout.series == SectorSeries::S3215 && chip.flash.flashSize == kTwoAreaFlashBytes) {
        layout.twoAreaSectors = TwoAreaSectors(layout.flashBase);
    }
    chip.seriesFlash = std::make_shared<SectorFmc>(layout);
    chip.classicInfoBlock = false;
    chip.romBlocks.push_back(UidBlock(kSectorUidAddress, chip.uid));
}

SectorFmc* SectorControllerOf(ClassicChip& chip) {
    return dynamic_cast<SectorFmc*>(chip.Config().seriesFlash.get());
}

}  // namespace qz::sim
