#include "sim/core/unicorn_bus_map.h"

#include <unicorn/unicorn.h>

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

void UnicornBusMap::Sync() {
    const auto& mappings = bus_.Mappings();
    for (; mappingsSeen_ < mappings.size(); ++mappingsSeen_) {
        const MemoryBus::Mapping& m = mappings[mappingsSeen_];
        const uint64_t begin = m.base;
        const uint64_t end = begin + m.size;
        std::span<uint8_t> backing = m.device->Backing();
        const uint64_t directEnd = begin + (m.size / kPageSize) * kPageSize;
        const bool direct = backing.size() == m.size && begin % kPageSize == 0 && directEnd > begin &&
                            PagesFree(begin, directEnd);
        if (direct &&
            uc_mem_map_ptr(uc_, begin, directEnd - begin, UC_PROT_ALL, backing.data()) == UC_ERR_OK) {
            mappedPages_[begin] = directEnd;
            codeRanges_[begin] = directEnd;
            MapMmio(directEnd, end);
        } else {
            MapMmio(begin, end);
        }
    }
}

bool UnicornBusMap::InCode(uint64_t address) const {
    auto range = codeRanges_.upper_bound(address);
    return range != codeRanges_.begin() && std::prev(range)->second > address;
}

void UnicornBusMap::NoteDebuggerWrite(uint32_t address, uint8_t size) {
    if (!InCode(address)) {
        return;
    }
    dirtyBegin_ = std::min<uint64_t>(dirtyBegin_, address);
    dirtyEnd_ = std::max<uint64_t>(dirtyEnd_, uint64_t{address} + size);
}

void UnicornBusMap::FlushTranslations() {
    if (dirtyEnd_ > dirtyBegin_) {
        uc_ctl_remove_cache(uc_, dirtyBegin_, dirtyEnd_);
    }
    dirtyBegin_ = UINT64_MAX;
    dirtyEnd_ = 0;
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
