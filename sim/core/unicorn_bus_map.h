// Mirrors the chip's system bus into a Unicorn emulator: plain memory (bus devices with a
// Backing()) is mapped straight in, so code runs from it; flash (a ReadBacking()) is mapped
// straight in for reads and fetches while CPU stores into it go to the bus device; every other
// page reaches the MemoryBus through MMIO callbacks as BusMaster::Cpu. New bus mappings are
// picked up by Sync(). Debugger writes into direct-mapped memory, and any write that may change
// flash, are noted and their translations dropped before the next run (FlushTranslations).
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
    UnicornBusMap(uc_struct* uc, MemoryBus& bus, bool& fault);
    UnicornBusMap(const UnicornBusMap&) = delete;
    UnicornBusMap& operator=(const UnicornBusMap&) = delete;

    void Sync();
    // True when `address` lies in direct-mapped memory, where code may run.
    bool InCode(uint64_t address) const;
    void NoteDebuggerWrite(uint32_t address, uint8_t size);
    // Flash may have changed without a write the bus saw (a reset reloading option bytes).
    void MarkFlashDirty() { flashDirty_ = true; }
    // True when translations were dropped (code judged from them must be judged again).
    bool FlushTranslations();
    // Call after every emulator run: puts the bytes the flash controller chose back over the raw
    // values the emulator stored into mapped flash.
    void ApplyFlashWrites();

private:
    struct MmioRegion {
        UnicornBusMap* map;
        uint64_t base;
    };
    bool PagesFree(uint64_t begin, uint64_t end) const;
    void MapMmio(uint64_t begin, uint64_t end);
    void MapFlash(uint64_t begin, uint64_t end, uint8_t* bytes);
    void NoteAnyWrite(uint32_t address);
    static bool InRanges(const std::map<uint64_t, uint64_t>& ranges, uint64_t address);
    static bool OnFlashWrite(uc_struct* uc, int type, uint64_t address, int size, int64_t value, void* user);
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
    // The flash part of codeRanges_: its translations go whenever flash may have changed.
    std::map<uint64_t, uint64_t> flashRanges_;
    bool flashDirty_ = false;
    // A CPU store into flash is programmed through the bus before the emulator writes the raw
    // value into the mapped bytes; the bytes the controller left are put back after it.
    struct FlashWrite {
        uint8_t* bytes;
        uint32_t size;
        uint32_t value;
    };
    std::vector<FlashWrite> flashWrites_;
    std::map<uint64_t, uint8_t*> flashBytes_;  // range begin -> its bytes
    // The bus may outlive the map: its write observer holds this weakly.
    std::shared_ptr<UnicornBusMap*> self_;
};

}  // namespace qz::sim
