// Flash geometry, regions and write protection of the target object: the page list, the flash
// and SRAM region lists that classify image ranges, the special areas and the write-protection map.
#include <algorithm>

#include "chipdb/qz_mcu_dll.h"
#include "targets/qz32mcu.h"

namespace {

constexpr int32_t kWordStart = 1;  // words of a page-information record
constexpr int32_t kWordSize = 3;

// Last address of [address, address + length); false when the range runs past 0xFFFFFFFF. A length
// of 0 gives address - 1 (wrapping), as the range classification has always computed it.
bool RangeLast(uint32_t address, uint32_t length, uint32_t& last) {
    if (length != 0 && uint64_t(address) + length - 1 > 0xFFFFFFFFull) {
        return false;
    }
    last = address + length - 1;
    return true;
}

// Byte of the base option image that holds the write-protection bit of region i (0 to 31).
int32_t WPByteOfRegion(int32_t region) {
    // The bits lie eight to a byte in every second byte from 8 on: regions 0 to 7 use byte 8,
    // regions 8 to 15 byte 10, and region 31 gives 8 + 2 * 3 = 14.
    return 8 + 2 * (region / 8);
}

}  // namespace

// Counts pages from FlashBase in PageSize steps below Bank1Start, and from kSecondBankFirstPage in
// Bank1PageSize steps from there on. On false, index is left untouched. The end of the flash is
// not checked here.
bool QZ32MCU::ComputePageIndex(uint32_t address, int32_t& index) const {
    if (address < FlashBase) {
        return false;
    }
    int64_t result;
    if (address < Bank1Start) {
        if (PageSize == 0) {
            return false;
        }
        result = (address - FlashBase) / PageSize;
    } else {
        if (Bank1PageSize == 0) {
            return false;
        }
        result = kSecondBankFirstPage + int64_t((address - Bank1Start) / Bank1PageSize);
    }
    // The sum is made in 64 bits so that a quotient too large for the signed index is caught here
    // instead of turning negative.
    if (result > INT32_MAX) {
        return false;
    }
    index = int32_t(result);
    return true;
}

// Returns the page's start address and puts its size in size. A return of 0 means that no page or
// record was found, and size then keeps the caller's value.
uint32_t QZ32MCU::GetPageInfo(uint32_t address, uint32_t& size) {
    int32_t index;
    uint32_t record[6] = {};
    if (!ComputePageIndex(address, index) || QZ32MCU_GetOnePageInfo(index, record) == 0) {
        return 0;
    }
    size = record[kWordSize];
    return record[kWordStart];
}

// The index comes from the division alone, so it is returned even when the record lookup fails. In
// that case size and start keep what the caller put there.
int32_t QZ32MCU::GetPageIndexInfo(uint32_t address, uint32_t& size, uint32_t& start) {
    int32_t index;
    if (!ComputePageIndex(address, index)) {
        return -1;  // no page: below the flash, or no page size known yet
    }
    uint32_t record[6] = {};
    if (QZ32MCU_GetOnePageInfo(index, record) != 0) {
        size = record[kWordSize];
        start = record[kWordStart];
    }
    return index;
}

int32_t QZ32MCU::BuildPageList() {
    PageList.clear();
    if (UniformPages == 1) {
        return BuildUniformPageList();
    }
    // Up to 512 KB the PageCount pages all share PageSize; above that, the pages from
    // kSecondBankFirstPage on use Bank1PageSize.
    const uint32_t bankZeroPages = FlashKB <= 512 ? PageCount : uint32_t(kSecondBankFirstPage);
    for (uint32_t i = 0; i < bankZeroPages; ++i) {
        const uint32_t start = FlashBase + i * PageSize;
        PageList.push_back({i, "Page", 0, 0, start, start + PageSize - 1, PageSize});
    }
    if (FlashKB > 512) {
        for (uint32_t i = kSecondBankFirstPage; i < PageCount; ++i) {
            // Each page starts right behind the one before, which keeps the list free of gaps
            // where the page size changes.
            const uint32_t start = PageList.empty() ? FlashBase : PageList.back().End + 1;
            PageList.push_back({i, "Page", 0, 0, start, start + Bank1PageSize - 1, Bank1PageSize});
        }
    }
    return 1;
}

int32_t QZ32MCU::BuildUniformPageList() {
    PageList.clear();
    for (uint32_t i = 0; i < PageCount; ++i) {
        const uint32_t start = FlashBase + i * PageSize;
        PageList.push_back({i, "Page", 0, 0, start, start + PageSize - 1, PageSize});
    }
    return 1;
}

// The start address alone picks the flash or the SRAM side. The result is -1 below the flash or
// past the address space, the region's Type or 3 on the flash side, 2 inside SRAM and 4 elsewhere
// from SRAMBase on.
int32_t QZ32MCU::GetRangeKind(uint32_t address, uint32_t length) {
    uint32_t last;
    if (!RangeLast(address, length, last)) {
        return -1;
    }
    if (address < SRAMBase) {
        if (address < FlashBase) {
            return -1;
        }
        if (FlashRegions.empty()) {
            return last > FlashEnd ? 3 : 0;
        }
        // One region must hold the whole range: a range crossing two adjacent regions falls
        // through to 3. The first match wins, so the order of the list counts.
        for (const FlashRegion& region : FlashRegions) {
            if (region.Start <= address && last <= region.End) {
                return int32_t(region.Type);
            }
        }
        return 3;
    }
    if (last <= SRAMEnd) {
        return 2;
    }
    // Reached only by ranges that end behind SRAMEnd, which lets added regions beyond the main
    // block count as SRAM too.
    for (const SRAMRegion& region : SRAMRegions) {
        if (region.Start <= address && last <= region.End) {
            return 2;
        }
    }
    return 4;
}

// Uses the same whole-range, first-match rule as GetRangeKind, but consults only flash data and
// answers -1 when no region holds the range.
int32_t QZ32MCU::GetRangeSubtype(uint32_t address, uint32_t length) {
    uint32_t last;
    if (!RangeLast(address, length, last)) {
        return -1;
    }
    if (FlashRegions.empty()) {
        return FlashBase <= address && last <= FlashEnd ? 0 : -1;
    }
    for (const FlashRegion& region : FlashRegions) {
        if (region.Start <= address && last <= region.End) {
            return int32_t(region.Subtype);
        }
    }
    return -1;
}

int32_t QZ32MCU::IsSpecialAddress(uint32_t address) {
    // The end is computed in 64 bits so that an area reaching the top of the address space does
    // not wrap, and a negative OPTBytesSize counts as an empty area.
    if (address >= OPTBytesBase &&
        uint64_t(address) < uint64_t(OPTBytesBase) + uint32_t(std::max(OPTBytesSize, 0))) {
        return 1;
    }
    for (const ExtraRegion& region : ExtraRegions) {
        // End is exclusive here, unlike in the flash and SRAM regions, where it is the last
        // address.
        if (region.Start <= address && address < region.End) {
            return 1;
        }
    }
    return 0;
}

int32_t QZ32MCU::AddFlashRegion(uint32_t start, uint32_t end, uint32_t type, uint32_t subtype) {
    FlashRegions.push_back({start, end, type, subtype});
    return 0;
}

int32_t QZ32MCU::AddSRAMRegion(uint32_t start, uint32_t end, uint32_t type) {
    SRAMRegions.push_back({start, end, type});
    return 0;
}

int32_t QZ32MCU::ResetFlashRegions() {
    FlashRegions.clear();
    // The end is inclusive: 512 KB gives FlashBase + 0x7FFFF.
    return AddFlashRegion(FlashBase, FlashBase + FlashKB * 1024 - 1, 0, 0);
}

int32_t QZ32MCU::ResetSRAMRegions() {
    SRAMRegions.clear();
    return AddSRAMRegion(SRAMBase, SRAMBase + uint32_t(SRAMKB) * 1024 - 1, 0);
}

int32_t QZ32MCU::BuildWPRegions() {
    const uint64_t flashEnd = uint64_t(FlashBase) + uint64_t(FlashKB) * 1024 - 1;
    for (int32_t i = 0; i < WPRegionCount; ++i) {
        const uint64_t start = FlashBase + uint64_t(i) * WPRegionSize;
        // The last region takes all the flash that is left. With 32 regions of 0x1000 bytes on 512
        // KB, region 31 runs from offset 0x1F000 to 0x7FFFF.
        const uint64_t end = i == WPRegionCount - 1 ? flashEnd : start + WPRegionSize - 1;
        // No region starts or ends beyond the flash.
        if (end > flashEnd || start > flashEnd) {
            break;
        }
        // An entry that already exists is kept as it is, including its Protected flag.
        WPRegions.emplace(i, WPRegion{uint32_t(start), uint32_t(end), 0});
    }
    return 1;
}

// Refreshes the Protected flags from OPTBytesImage, which must be filled beforehand, and returns 1
// when a visited region is protected. It stops at the first index missing from the map.
int32_t QZ32MCU::ReadWPState() {
    int32_t anyProtected = 0;
    for (int32_t i = 0; i < WPRegionCount; ++i) {
        const auto region = WPRegions.find(i);
        if (region == WPRegions.end()) {
            break;
        }
        // Regions from 32 on, or with a byte beyond the image, keep their earlier flag, which
        // still counts in the result.
        if (i < 32) {
            const size_t byte = size_t(WPByteOfRegion(i));
            if (byte < OPTBytesImage.size()) {
                // A cleared bit means protected: 0xFD in byte 10 has bit 1 clear, so region 9 is
                // protected.
                region->second.Protected = (OPTBytesImage[byte] >> (i % 8) & 1) == 0 ? 1 : 0;
            }
        }
        anyProtected |= region->second.Protected ? 1 : 0;
    }
    return anyProtected;
}

// Relies on the flags as ReadWPState last left them; the option image is not looked at here.
int32_t QZ32MCU::IsRangeWriteProtected(uint32_t address, uint32_t length) {
    if (length == 0) {
        return 0;  // an empty range touches no region
    }
    const uint64_t last = uint64_t(address) + length - 1;
    for (const auto& [index, region] : WPRegions) {
        // Touching a protected region with a single byte is enough.
        if (region.Protected && region.End >= address && region.Start <= last) {
            return 1;
        }
    }
    return 0;
}
