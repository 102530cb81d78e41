#include "sim/core/unicorn_bus_map.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace qz::sim {

namespace {

constexpr uint64_t kPageSize = 0x1000;

uint64_t PageDown(uint64_t address) {
    return address & ~(kPageSize - 1);
}
uint64_t PageUp(uint64_t address) {
    return (address + kPageSize - 1) & ~(kPageSize - 1);
}

}  // namespace

UnicornBusMap::UnicornBusMap(uc_struct* uc, MemoryBus& bus, bool& fault)
    : uc_(uc), bus_(bus), fault_(fault), self_(std::make_shared<UnicornBusMap*>(this)) {
    bus_.OnAnyWrite([weakSelf = std::weak_ptr<UnicornBusMap*>(self_)](uint32_t address, uint8_t, BusMaster) {
        if (const std::shared_ptr<UnicornBusMap*> self = weakSelf.lock()) {
            (*self)->NoteAnyWrite(address);
        }
    });
}

void UnicornBusMap::Sync() {
    const auto& mappings = bus_.Mappings();
    for (; mappingsSeen_ < mappings.size(); ++mappingsSeen_) {
        const MemoryBus::Mapping& m = mappings[mappingsSeen_];
        const uint64_t begin = m.base;
        const uint64_t end = begin + m.size;
        std::span<uint8_t> backing = m.device->Backing();
        std::span<uint8_t> readBacking = m.device->ReadBacking();
        const uint64_t directEnd = begin + (m.size / kPageSize) * kPageSize;
        const bool mappable = begin % kPageSize == 0 && directEnd > begin && PagesFree(begin, directEnd);
        if (mappable && backing.size() == m.size &&
            uc_mem_map_ptr(uc_, begin, directEnd - begin, UC_PROT_ALL, backing.data()) == UC_ERR_OK) {
            mappedPages_[begin] = directEnd;
            codeRanges_[begin] = directEnd;
            MapMmio(directEnd, end);
        } else if (mappable && readBacking.size() == m.size) {
            MapFlash(begin, directEnd, readBacking.data());
            MapMmio(directEnd, end);
        } else {
            MapMmio(begin, end);
        }
    }
}

bool UnicornBusMap::InRanges(const std::map<uint64_t, uint64_t>& ranges, uint64_t address) {
    auto range = ranges.upper_bound(address);
    return range != ranges.begin() && std::prev(range)->second > address;
}

bool UnicornBusMap::InCode(uint64_t address) const {
    return InRanges(codeRanges_, address);
}

// A write to anything but plain memory may change flash: a program or erase through the
// controller's registers, an option reload, or a write into flash itself.
void UnicornBusMap::NoteAnyWrite(uint32_t address) {
    if (InRanges(codeRanges_, address) && !InRanges(flashRanges_, address)) {
        return;  // SRAM: the CPU's own stores are tracked by the emulator, the debugger's apart
    }
    flashDirty_ = true;
}

void UnicornBusMap::NoteDebuggerWrite(uint32_t address, uint8_t size) {
    if (!InCode(address)) {
        return;
    }
    dirtyBegin_ = std::min<uint64_t>(dirtyBegin_, address);
    dirtyEnd_ = std::max<uint64_t>(dirtyEnd_, uint64_t{address} + size);
}

bool UnicornBusMap::FlushTranslations() {
    bool flushed = false;
    if (dirtyEnd_ > dirtyBegin_) {
        // The emulator finds the code of a range through its first address and takes the rest
        // as lying behind it in the same memory: a range from flash to SRAM (a direct program,
        // then a routine loaded) would leave the SRAM's old code in place. One memory at a time.
        for (const auto& [begin, end] : codeRanges_) {
            const uint64_t from = std::max(begin, dirtyBegin_);
            const uint64_t to = std::min(end, dirtyEnd_);
            if (to > from) {
                uc_ctl_remove_cache(uc_, from, to);
            }
        }
        flushed = true;
    }
    dirtyBegin_ = UINT64_MAX;
    dirtyEnd_ = 0;
    if (flashDirty_) {
        for (const auto& [begin, end] : flashRanges_) {
            uc_ctl_remove_cache(uc_, begin, end);
        }
        flushed = true;
        flashDirty_ = false;
    }
    return flushed;
}

// Flash is read and fetched straight from its bytes; a store into it goes to the bus device
// (programming) from the write hook.
void UnicornBusMap::MapFlash(uint64_t begin, uint64_t end, uint8_t* bytes) {
    uc_hook hook;
    if (uc_mem_map_ptr(uc_, begin, end - begin, UC_PROT_ALL, bytes) != UC_ERR_OK ||
        uc_hook_add(uc_, &hook, UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&UnicornBusMap::OnFlashWrite),
                    this, begin, end - 1) != UC_ERR_OK) {
        throw std::runtime_error("cannot map flash into the CPU emulator");
    }
    mappedPages_[begin] = end;
    codeRanges_[begin] = end;
    flashRanges_[begin] = end;
    flashBytes_[begin] = bytes;
}

// Called before the emulator stores into flash: the store is programmed through the bus (the
// controller decides what the bytes become), and those bytes are put back over the raw store
// before the next flash store and when the emulator returns.
bool UnicornBusMap::OnFlashWrite(uc_struct* uc, int, uint64_t address, int size, int64_t value, void* user) {
    auto& map = *static_cast<UnicornBusMap*>(user);
    map.ApplyFlashWrites();
    auto range = std::prev(map.flashBytes_.upper_bound(address));
    uint8_t* bytes = range->second + (address - range->first);
    if (map.bus_.Write(static_cast<uint32_t>(address), static_cast<uint8_t>(size),
                       static_cast<uint32_t>(value), BusMaster::Cpu) != BusStatus::Ok) {
        map.fault_ = true;
        uc_emu_stop(uc);
    }
    uint32_t stored = 0;
    for (int i = 0; i < size && i < 4; ++i) {
        stored |= uint32_t{bytes[i]} << (8 * i);
    }
    map.flashWrites_.push_back(FlashWrite{bytes, static_cast<uint32_t>(std::min(size, 4)), stored});
    return true;
}

void UnicornBusMap::ApplyFlashWrites() {
    for (const FlashWrite& write : flashWrites_) {
        for (uint32_t i = 0; i < write.size; ++i) {
            write.bytes[i] = static_cast<uint8_t>(write.value >> (8 * i));
        }
    }
    flashWrites_.clear();
}

// True when no emulator page in [begin, end) is mapped yet.
bool UnicornBusMap::PagesFree(uint64_t begin, uint64_t end) const {
    auto next = mappedPages_.upper_bound(begin);
    if (next != mappedPages_.begin() && std::prev(next)->second > begin) {
        return false;
    }
    return next == mappedPages_.end() || next->first >= end;
}

// Maps every page of [begin, end) not mapped yet to the MMIO callbacks.
void UnicornBusMap::MapMmio(uint64_t begin, uint64_t end) {
    uint64_t page = PageDown(begin);
    const uint64_t last = PageUp(end);
    while (page < last) {
        auto next = mappedPages_.upper_bound(page);
        if (next != mappedPages_.begin()) {
            auto previous = std::prev(next);
            if (previous->second > page) {
                page = previous->second;  // already mapped; skip past it
                continue;
            }
        }
        const uint64_t gapEnd = std::min(last, next == mappedPages_.end() ? last : next->first);
        auto region = std::make_unique<MmioRegion>(MmioRegion{this, page});
        if (uc_mmio_map(uc_, page, gapEnd - page, &UnicornBusMap::MmioRead, region.get(),
                        &UnicornBusMap::MmioWrite, region.get()) != UC_ERR_OK) {
            throw std::runtime_error("cannot map MMIO into the CPU emulator");
        }
        mmioRegions_.push_back(std::move(region));
        mappedPages_[page] = gapEnd;
        page = gapEnd;
    }
}

uint64_t UnicornBusMap::MmioRead(uc_struct* uc, uint64_t offset, unsigned size, void* user) {
    auto* region = static_cast<MmioRegion*>(user);
    UnicornBusMap& map = *region->map;
    uint32_t value = 0;
    if (map.bus_.Read(static_cast<uint32_t>(region->base + offset), static_cast<uint8_t>(size), value,
                      BusMaster::Cpu) != BusStatus::Ok) {
        map.fault_ = true;
        uc_emu_stop(uc);
        return 0;
    }
    return value;
}

void UnicornBusMap::MmioWrite(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* user) {
    auto* region = static_cast<MmioRegion*>(user);
    UnicornBusMap& map = *region->map;
    if (map.bus_.Write(static_cast<uint32_t>(region->base + offset), static_cast<uint8_t>(size),
                       static_cast<uint32_t>(value), BusMaster::Cpu) != BusStatus::Ok) {
        map.fault_ = true;
        uc_emu_stop(uc);
    }
}

}  // namespace qz::sim
