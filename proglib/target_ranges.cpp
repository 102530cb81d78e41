/*
 * Answers whether an address range touches flash or fits in one page, by turning address and size
 * into an inclusive 64-bit range and comparing that with the target's regions, bounds or page
 * records.
 */
#include "proglib/target_ranges.h"

namespace zorlib {

namespace {

bool Overlaps(uint64_t first, uint64_t last, uint64_t start, uint64_t end) {
    // Both ends are inclusive, so sharing a single byte counts as overlap.
    return first <= end && start <= last;
}

}  // namespace

bool OverlapsFlash(const QZ32MCU& target, uint32_t address, uint32_t size) {
    // A size of 0 is tested as the one byte at address, not as an empty range.
    const uint64_t last = RangeEnd(address, size);
    if (target.FlashRegions.empty()) {
        return Overlaps(address, last, target.FlashBase, target.FlashEnd);
    }
    for (const FlashRegion& region : target.FlashRegions) {
        if (Overlaps(address, last, region.Start, region.End)) {
            return true;
        }
    }
    return false;
}

bool OverlapsMainFlash(const QZ32MCU& target, uint32_t address, uint32_t size) {
    return Overlaps(address, RangeEnd(address, size), target.FlashBase, target.FlashEnd);
}

bool WithinOnePage(QZ32MCU& target, uint32_t address, uint32_t size) {
    const uint64_t last = RangeEnd(address, size);
    for (const PageRecord& page : target.PageList) {
        if (page.Start <= address && last <= page.End) {
            return true;
        }
    }
    // A page list is decisive: a range crossing two records fails here, without asking
    // GetPageInfo.
    if (!target.PageList.empty()) {
        return false;
    }
    uint32_t pageSize = 0;
    const uint32_t start = target.GetPageInfo(address, pageSize);
    // The sum is 64-bit: a page at 0xFFFFF000 of size 0x1000 ends at 0x100000000 instead of
    // wrapping to 0.
    return pageSize != 0 && start <= address && last < uint64_t(start) + pageSize;
}

}  // namespace zorlib
