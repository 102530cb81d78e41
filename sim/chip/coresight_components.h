// The debug components of a Cortex-M core outside its SCS, as debuggers find them through the
// MEM-AP's BASE: the ROM table at 0xE00FF000 and the FPB and DWT it lists. This model has no
// breakpoint or watchpoint comparators (FP_CTRL and DWT_CTRL say 0), so a debugger sets none.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus/memory_bus.h"

namespace qz::sim::coresight {

inline constexpr uint32_t kRomTableBase = 0xE00FF000;
inline constexpr uint32_t kDwtBase = 0xE0001000;
inline constexpr uint32_t kFpbBase = 0xE0002000;

inline constexpr uint32_t kFpCtrlEnable = 1u << 0;
inline constexpr uint32_t kFpCtrlKey = 1u << 1;  // a write changes ENABLE only with KEY set
// DWT_CTRL: NUMCOMP 0, and no trace packets, external triggers, cycle or profiling counters.
inline constexpr uint32_t kDwtCtrlNoComparators = 0x0F000000;

// A 4 KB component: identification words at the top, the given registers below, the rest of
// the block reads as zero and ignores writes.
class Component : public BusDevice {
public:
    Component(uint16_t part, uint8_t componentClass) : part_(part), class_(componentClass) {}
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;

protected:
    // Word registers below the identification block; false when `offset` is none of them.
    virtual bool ReadRegister(uint32_t offset, uint32_t& value) = 0;
    virtual void WriteRegister(uint32_t, uint32_t) {}

private:
    uint16_t part_;
    uint8_t class_;
};

// A class 1 ROM table whose entries point at components relative to its own base.
class RomTable : public Component {
public:
    // `components`: base and presence of each entry, in table order.
    struct Entry {
        uint32_t base;
        bool present;
    };
    explicit RomTable(std::vector<Entry> components);

private:
    bool ReadRegister(uint32_t offset, uint32_t& value) override;
    std::vector<uint32_t> entries_;
};

// The Flash Patch and Breakpoint unit: FP_CTRL with ENABLE, no comparators.
class FlashPatchUnit : public Component {
public:
    FlashPatchUnit();
    void Reset() override { ctrl_ = 0; }

private:
    bool ReadRegister(uint32_t offset, uint32_t& value) override;
    void WriteRegister(uint32_t offset, uint32_t value) override;
    uint32_t ctrl_ = 0;
};

// The Data Watchpoint and Trace unit: DWT_CTRL only.
class WatchpointUnit : public Component {
public:
    WatchpointUnit();

private:
    bool ReadRegister(uint32_t offset, uint32_t& value) override;
};

// Maps the ROM table (listing the SCS, DWT and FPB) and the DWT and FPB on `bus`.
void MapDebugComponents(MemoryBus& bus);

}  // namespace qz::sim::coresight
