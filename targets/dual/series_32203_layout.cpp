// Series 32203: the flash layout rebuilt from the HSM option register (page list and flash
// regions), the write-protection regions and the areas addresses fall in.
#include <algorithm>

#include "targets/dual/series_32203.h"
#include "targets/target_globals.h"

namespace {

constexpr uint32_t kHsmOptionRegister = 0x38;
constexpr uint32_t kUnshrunkBank1Start = 0x08200000;
constexpr uint32_t kHsmAreaA = 0x08440000;
constexpr uint32_t kHsmAreaB = 0x08480000;
constexpr uint32_t kDataFlashStart = 0x08800000;
constexpr uint32_t kDataFlashEnd = 0x0881FFFF;
constexpr uint32_t kHsmDataFlashStart = 0x08880000;
constexpr uint32_t kHsmDataFlashEnd = 0x08897FFF;
constexpr uint32_t kSpecialArea0 = 0x1FFF7000;
constexpr uint32_t kSpecialArea0End = 0x1FFF7800;  // exclusive
constexpr uint32_t kSpecialArea1 = 0x1FFFF900;
constexpr uint32_t kSpecialArea1End = 0x1FFFF9E8;  // exclusive
constexpr int32_t kShrinkingMode = 3;
constexpr int32_t kHsmCoreAP = 2;
constexpr int32_t kWPRegionBytesPerKB = 16;

uint32_t HsmAreaBytes(int32_t sizeCode) {
    // Codes 0 to 15 count 0x4000-byte steps, so code 3 gives 0xC000; codes 16 to 30 give 0x40000
    // and 31 gives 0. The largest size equals the distance from area A to area B, so the two
    // cannot overlap. A negative code must be ruled out first.
    return sizeCode <= 15 ? uint32_t(sizeCode) * 0x4000 : sizeCode <= 30 ? 0x40000 : 0;
}

bool Inside(uint32_t address, uint32_t start, uint32_t endExclusive) {
    return address >= start && address < endExclusive;
}

}  // namespace

int32_t QZ32MCU_32203::RebuildLayout(int32_t fromArguments, int32_t mode, int32_t sizeCode) {
    uint32_t option = 0;
    if (fromArguments) {
        if (sizeCode == -1) {
            return 0;
        }
    } else {
        if (!Bus().ReadWord(BankControllerBase + kHsmOptionRegister, option)) {
            return 0;
        }
        // For example, 0xE0830000 gives mode 3 and size code 3; further down, its bits 23 and 29
        // set both HSMOnly and HSMEnable.
        mode = int32_t(option >> 30);
        sizeCode = int32_t((option >> 16) & 0x1F);
    }
    if (sizeCode < 0 || sizeCode > 31) {
        return 0;
    }
    // From the flash the chip parameters gave, whatever an earlier layout made of FlashKB.
    if (!layoutShrunk_ || FlashKB != layoutFlashKB_) {
        // A FlashKB that differs from layoutFlashKB_ has been loaded anew and is the full size. If
        // it is equal after a shrinking layout, it is the reduced value, and starting from it
        // would subtract the HSM areas twice.
        loadedFlashKB_ = FlashKB;
    }
    const uint32_t areaBytes = HsmAreaBytes(sizeCode);
    const uint64_t flashBytes = uint64_t(loadedFlashKB_) * 1024;
    const bool shrinking = mode == kShrinkingMode;
    // Checked before the layout members change, so a refused size leaves the previous layout
    // standing.
    if (shrinking && 2 * uint64_t(areaBytes) >= flashBytes) {
        return 0;  // the HSM areas would take the whole flash
    }

    if (fromArguments) {
        HSMSizeCode = sizeCode;
    } else {
        HSMOnly = (option >> 23) & 1;
        HSMEnable = (option >> 29) & 1;
    }
    HSMAreaSize = areaBytes;
    HSMAreaAStart = kHsmAreaA;
    HSMAreaAEnd = kHsmAreaA + areaBytes;
    HSMAreaBStart = kHsmAreaB;
    HSMAreaBEnd = kHsmAreaB + areaBytes;
    Bank1Start = kUnshrunkBank1Start;
    FlashEnd = uint32_t(FlashBase + flashBytes - 1);
    FlashKB = loadedFlashKB_;
    if (shrinking) {
        // Each bank gives up one area. With 4096 KB and size code 3, Bank1Start drops by 0xC000 to
        // 0x081F4000 and FlashKB becomes 4096 - 96 = 4000.
        Bank1Start -= areaBytes;
        FlashEnd -= 2 * areaBytes;
        FlashKB = (FlashEnd - FlashBase + 1) / 1024;
    }
    layoutShrunk_ = shrinking;
    layoutFlashKB_ = FlashKB;

    // Pages as a page erase erases them: the main flash in bank-0 pages below Bank1Start and
    // bank-1 pages above it (the last one ending with the flash), the HSM areas and both data
    // flashes in bank-0 pages.
    PageList.clear();
    FlashRegions.clear();
    uint32_t index = 0;
    const auto addPages = [&](uint32_t start, uint32_t last) {
        for (uint64_t at = start; at <= last;) {
            // Addresses past FlashEnd also lie above Bank1Start, so they need their own test to
            // get bank-0 pages. A zero page size would loop forever, hence the return below.
            const uint32_t size = at < Bank1Start || at > FlashEnd ? PageSize : Bank1PageSize;
            if (size == 0) {
                return;
            }
            const uint64_t end = std::min<uint64_t>(at + size - 1, last);
            PageList.push_back({index++, "Page", 0, 0, uint32_t(at), uint32_t(end), uint32_t(end - at + 1)});
            at = end + 1;
        }
    };
    addPages(FlashBase, FlashEnd);
    AddFlashRegion(FlashBase, FlashEnd, 0, 0);
    if (areaBytes != 0) {
        addPages(HSMAreaAStart, HSMAreaAEnd - 1);
        AddFlashRegion(HSMAreaAStart, HSMAreaAEnd - 1, 0, 1);
        addPages(HSMAreaBStart, HSMAreaBEnd - 1);
        AddFlashRegion(HSMAreaBStart, HSMAreaBEnd - 1, 0, 1);
    }
    addPages(kDataFlashStart, kDataFlashEnd);
    AddFlashRegion(kDataFlashStart, kDataFlashEnd, 1, 0);
    addPages(kHsmDataFlashStart, kHsmDataFlashEnd);
    AddFlashRegion(kHsmDataFlashStart, kHsmDataFlashEnd, 1, 1);
    PageCount = uint32_t(PageList.size());
    return 1;
}

int32_t QZ32MCU_32203::BuildWPRegions() {
    PageList.clear();
    RebuildLayout(0, -1, -1);
    WPRegions.clear();
    // FlashKB * 1024 spread over 64 regions is FlashKB * 16 bytes: 4000 KB gives 64000 bytes per
    // region. RebuildLayout has to run first, because a shrinking layout changes FlashKB.
    const uint32_t regionBytes = FlashKB * kWPRegionBytesPerKB;
    for (int32_t i = 0; i < WPRegionCount; ++i) {
        const uint32_t start = FlashBase + uint32_t(i) * regionBytes;
        WPRegions.emplace(i, WPRegion{start, start + regionBytes - 1, 0});
    }
    WPRegionSize = regionBytes;
    return 1;
}

int32_t QZ32MCU_32203::ReadWPState() {
    int32_t anyProtected = 0;
    for (int32_t key = 0;; ++key) {
        const auto region = WPRegions.find(key);
        if (region == WPRegions.end()) {
            break;
        }
        // Eight regions share a byte, and the bytes used lie two apart from byte 8: region 13 is
        // bit 5 of byte 10. A clear bit means protected; a region whose byte lies beyond the image
        // counts as unprotected.
        const size_t byte = size_t(8 + 2 * (key / 8));
        region->second.Protected =
            byte < OPTBytesImage.size() && (OPTBytesImage[byte] >> (key % 8) & 1) == 0 ? 1 : 0;
        anyProtected |= region->second.Protected;
    }
    return anyProtected;
}

int32_t QZ32MCU_32203::AreaOf(uint32_t address) {
    // The HSM areas depend on RebuildLayout: until it has run, their bounds are empty and
    // HSMEnable is 0, so no address falls into them. Results 0 and 1 also serve callers as bank
    // numbers.
    const bool hsmCore = SelectedAP == kHsmCoreAP;
    if ((address >= FlashBase && address <= FlashEnd) ||
        (address >= kDataFlashStart && address <= kDataFlashEnd)) {
        return 0;
    }
    if (Inside(address, HSMAreaAStart, HSMAreaAEnd) || Inside(address, HSMAreaBStart, HSMAreaBEnd)) {
        if (!HSMEnable) {
            return -1;
        }
        if (HSMOnly && !hsmCore) {
            ShowMessageText("Must HSM Core");
            return -1;
        }
        return 0;
    }
    if (address >= kHsmDataFlashStart && address <= kHsmDataFlashEnd) {
        // This data flash belongs to the HSM core: with the main core selected it counts as no
        // area, even when the HSM is enabled.
        return HSMEnable && hsmCore ? 1 : -1;
    }
    if (Inside(address, kSpecialArea0, kSpecialArea0End)) {
        return 2;
    }
    if (Inside(address, kSpecialArea1, kSpecialArea1End)) {
        return 3;
    }
    return -1;
}
