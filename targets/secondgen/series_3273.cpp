/*
 * Sets up the series' addresses and keeps two views of its flash: a table that turns an address
 * into a page index, and a page list that numbers pages within each bank. The table takes its page
 * size from BankPageSize, the list from the option image, so both must be rebuilt when the layout
 * changes. Option values given by chip address land in the current target's image only, and
 * nothing here writes them to the chip. The watchdog and debug-freeze calls go straight to the
 * bus.
 */
#include "targets/secondgen/series_3273.h"

#include <algorithm>

#include "targets/secondgen/series_3273_regs.h"
#include "targets/series_facts.h"
#include "targets/target_globals.h"

using namespace qz::targets::series3273;

namespace {

constexpr uint32_t kWindowWatchdogClock = 0x40021040;
constexpr uint32_t kWindowWatchdogClockBit = 1u << 11;
constexpr uint32_t kWatchdogOscillator = 0x40021074;
constexpr uint32_t kDebugControl0 = 0xE0044004;
constexpr uint32_t kDebugFreeze0 = 0x07;
constexpr uint32_t kDebugControl1 = 0xE0044008;
constexpr uint32_t kDebugFreeze1 = 0x1800;

// Option-byte addresses of the two groups and their offsets in the option image.
struct OptionByteSlot {
    uint32_t address;
    int32_t offset;
};
// Neighbouring words of a group lie 8 bytes apart on the chip but 4 apart in the image: 0x1FFF7808
// goes to offset 4. The last word of each group breaks that run, at 80 and 84.
constexpr OptionByteSlot kOptionByteSlots[] = {{0x1FFF7800, 0},  {0x1FFF7808, 4},  {0x1FFF7810, 8},
                                               {0x1FFF7818, 12}, {0x1FFF7820, 16}, {0x1FFF7828, 80},
                                               {0x1FFFF808, 36}, {0x1FFFF810, 40}, {0x1FFFF818, 44},
                                               {0x1FFFF820, 48}, {0x1FFFF828, 84}};

}  // namespace

QZ32MCU_3273::QZ32MCU_3273() {
    qz::targets::ApplySeriesFacts(*this, "QZ32MCU_3273");
    // This address and ControllerBase are copies, so a later change of FMCBase moves neither.
    OPTBytesBase = FMCBase + kOptionFirst;
    ControllerBase = FMCBase;
    BankPageSize = 1024;
    // Until RebuildPageTable runs, the table describes 512 pages of 1 KB, whatever the flash size.
    for (int32_t i = 0; i < kPageTableEntries; ++i) {
        const uint32_t start = FlashBase + uint32_t(i) * 1024;
        PageTable[size_t(i)] = {start, start + 1023, 1};
    }
    ErasePollLimit = 1000;
    ExtraRegions.push_back({0x1FFF7800, 0x1FFF782F, 48});
    ExtraRegions.push_back({0x1FFFF800, 0x1FFFF82F, 48});
}

int32_t QZ32MCU_3273::ReadOneTPBytes2(uint8_t* buffer) {
    return QZ32MCU::ReadOneTPBytes(buffer);
}

int32_t QZ32MCU_3273::PageIndexOf(uint32_t address) {
    // Entries from the count onward may be left from an earlier layout, so they are not searched;
    // the clamp keeps the index inside the array.
    const int32_t count = std::clamp(PageTableCount, 0, kPageTableEntries);
    for (int32_t i = 0; i < count; ++i) {
        if (PageTable[size_t(i)].Start <= address && address <= PageTable[size_t(i)].End) {
            return i;
        }
    }
    return -1;
}

uint32_t QZ32MCU_3273::GetPageInfo(uint32_t address, uint32_t& size) {
    const int32_t index = PageIndexOf(address);
    if (index < 0) {
        // On this path `size` keeps the caller's value.
        return 0;
    }
    size = PageTable[size_t(index)].SizeKB * 1024;
    return PageTable[size_t(index)].Start;
}

void QZ32MCU_3273::RebuildPageTable() {
    // The 64-bit sum keeps a full 4 GB span from wrapping to 0. With 256 KB of flash and 2048-byte
    // pages the count becomes 128.
    const uint64_t flashBytes = FlashEnd >= FlashBase ? uint64_t{FlashEnd} - FlashBase + 1 : 0;
    const uint64_t pages = BankPageSize > 0 ? flashBytes / uint32_t(BankPageSize) : 0;
    PageTableCount = int32_t(std::min<uint64_t>(pages, kPageTableEntries));
    const auto size = uint32_t(std::max(BankPageSize, 0));
    for (int32_t i = 0; i < PageTableCount; ++i) {
        const uint32_t start = FlashBase + uint32_t(i) * size;
        PageTable[size_t(i)] = {start, start + size - 1, size / 1024};
    }
}

int32_t QZ32MCU_3273::BuildPageList() {
    PageList.clear();
    const bool dual = DualBankIn(OPTBytesImage);
    const uint32_t pageSize = dual ? 1024 : 2048;
    const uint32_t banks = dual ? 2 : 1;
    PageCount = FlashKB * 1024 / pageSize;
    const uint32_t base = CurrentTarget ? CurrentTarget->FlashBase : FlashBase;
    uint32_t start = base;
    // Page numbers restart at 0 in the second bank while addresses run on. With 512 KB in two
    // banks, each gets 256 pages and the second starts at base + 0x40000.
    for (uint32_t bank = 0; bank < banks; ++bank) {
        for (uint32_t i = 0; i < PageCount / banks; ++i) {
            PageList.push_back({i, "Page", 1, bank, start, start + pageSize - 1, pageSize});
            start += pageSize;
        }
    }
    return 1;
}

int32_t QZ32MCU_3273::OPTByteOffset(uint32_t address) {
    for (const OptionByteSlot& slot : kOptionByteSlots) {
        if (slot.address == address) {
            return slot.offset;
        }
    }
    return -1;
}

// Only the caller's bytes are read: a count that ends inside a word changes that many bytes of
// the image word and keeps the rest.
void QZ32MCU_3273::PutOPTBytes(const uint8_t* values, uint32_t byteCount, uint32_t address) {
    if (!CurrentTarget || values == nullptr) {
        return;
    }
    std::vector<uint8_t>& image = CurrentTarget->OPTBytesImage;
    // Chip addresses advance with the source bytes, so 16 bytes from 0x1FFF7800 fill image offsets
    // 0 and 4 from source bytes 0-3 and 8-11. The words between match no slot and are skipped.
    for (uint32_t done = 0; done < byteCount; done += 4) {
        const int32_t offset = OPTByteOffset(address + done);
        const uint32_t bytes = std::min<uint32_t>(4, byteCount - done);
        if (offset >= 0 && size_t(offset) + bytes <= image.size()) {
            std::copy_n(values + done, bytes, image.begin() + offset);
        }
    }
}

int32_t QZ32MCU_3273::StopWindowWatchdog() {
    return Bus().ClearBits(kWindowWatchdogClock, kWindowWatchdogClockBit) ? 1 : 0;
}

int32_t QZ32MCU_3273::ArmFreeWatchdog() {
    return ArmFreeWatchdogAt(kWatchdogOscillator);
}

namespace {

// Changes the bits of a debug control word and reads it back.
bool ChangeAndReadBack(qz::targets::TargetBus& bus, uint32_t address, uint32_t clear, uint32_t set) {
    uint32_t value = 0;
    // The value read is not compared: true means that both accesses succeeded.
    return bus.ModifyWord(address, clear, set) && bus.ReadWord(address, value);
}

}  // namespace

int32_t QZ32MCU_3273::FreezePeripherals() {
    // A failure here leaves the second control word untouched.
    return ChangeAndReadBack(Bus(), kDebugControl0, 0, kDebugFreeze0) &&
                   ChangeAndReadBack(Bus(), kDebugControl1, 0, kDebugFreeze1)
               ? 1
               : 0;
}

int32_t QZ32MCU_3273::UnfreezePeripherals() {
    return ChangeAndReadBack(Bus(), kDebugControl0, kDebugFreeze0, 0) &&
                   ChangeAndReadBack(Bus(), kDebugControl1, kDebugFreeze1, 0)
               ? 1
               : 0;
}
