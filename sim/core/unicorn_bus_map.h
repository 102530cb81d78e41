// Mirrors the chip's system bus into a Unicorn emulator: plain memory (bus devices with a
// Backing()) is mapped straight in, so code runs from it; every other page reaches the
// MemoryBus through MMIO callbacks as BusMaster::Cpu. New bus mappings are picked up by Sync().
// Debugger writes into direct-mapped memory are noted and their translations dropped before the
// next run (FlushTranslations).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "sim/bus/memory_bus.h"

struct uc_struct;

namespace qz::sim {

class UnicornBusMap {
public:
    // `fault` is set (and the emulation stopped) when a CPU access through the bus faults.
    UnicornBusMap(uc_struct* uc, MemoryBus& bus, bool& fault) : uc_(uc), bus_(bus), fault_(fault) {}
    UnicornBusMap(const UnicornBusMap&) = delete;
    UnicornBusMap& operator=(const UnicornBusMap&) = delete;

    void Sync();
    // True when `address` lies in direct-mapped memory, where code may run.
    bool InCode(uint64_t address) const;
    void NoteDebuggerWrite(uint32_t address, uint8_t size);
    void FlushTranslations();

private:
    struct MmioRegion {
        UnicornBusMap* map;
        uint64_t base;
    };
    bool PagesFree(uint64_t begin, uint64_t end) const;
    void MapMmio(uint64_t begin, uint64_t end);
    static uint64_t MmioRead(uc_struct* uc, uint64_t offset, unsigned size, void* user);
    static void MmioWrite(uc_struct* uc, uint64_t offset, unsigned size, uint64_t value, void* user);

    uc_struct* uc_;
    MemoryBus& bus_;
    bool& fault_;
    // Emulator pages already mapped: begin -> end (exclusive), page-aligned.
    std::map<uint64_t, uint64_t> mappedPages_;
    size_t mappingsSeen_ = 0;
    std::vector<std::unique_ptr<MmioRegion>> mmioRegions_;
    // Direct-mapped memory ranges: code may run here; debugger writes here flush translations.
    std::map<uint64_t, uint64_t> codeRanges_;
    uint64_t dirtyBegin_ = UINT64_MAX;
    uint64_t dirtyEnd_ = 0;
};

}  // namespace qz::sim
