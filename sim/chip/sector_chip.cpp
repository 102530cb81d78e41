/*
 * Turns a classic chip configuration into one with a sector flash controller and finds that
 * controller again on the built chip. The flash base, OTP size and UID are read from the
 * configuration, so they must be filled in before FitSectorController runs.
 */
#include "sim/chip/sector_chip.h"

#include "sim/chip/sector_fmc_regs.h"

namespace qz::sim {

namespace {

constexpr uint32_t kSectorUidAddress = 0x1FFF7A10;
constexpr int32_t kMostSectors = 64;

}  // namespace

bool IsSectorClass(const std::string& className) {
    return className == "QZ32MCU_3215" || className == "QZ32MCU_3219";
}

void FitSectorController(ClassicChipConfig& chip, const chipdb::ChipRecord& record,
                         const std::string& className) {
    SectorFlashLayout layout;
    // Any class name but the 3219 one gives S3215, so IsSectorClass has to be asked first.
    layout.series = className == "QZ32MCU_3219" ? SectorSeries::S3219 : SectorSeries::S3215;
    layout.flashBase = chip.flash.flashBase;
    layout.otpSize = chip.flash.otpSize;  // the series' OTP size, from the chip's model
    // The chip table's erase units are the sectors, by index.
    for (int32_t i = 0; i < kMostSectors; ++i) {
        const auto page = chipdb::FindPage(record, i);
        if (page) {
            // The vector index is the sector number. If the record has units 0 to 11 and 16, slots
            // 12 to 15 become empty {0, 0} spans and 16 keeps its place.
            layout.sectors.resize(size_t(i) + 1, SectorSpan{0, 0});
            layout.sectors[size_t(i)] = SectorSpan{page->start, page->size};
        }
    }
    chip.seriesFlash = std::make_shared<SectorFmc>(layout);
    chip.classicInfoBlock = false;
    chip.romBlocks.push_back(UidBlock(kSectorUidAddress, chip.uid));
}

// Null when the chip has no series flash or one of another type.
SectorFmc* SectorControllerOf(ClassicChip& chip) {
    return dynamic_cast<SectorFmc*>(chip.Config().seriesFlash.get());
}

}  // namespace qz::sim
