/*
 * Answers a debugger's reads of the ROM table, DWT and FPB. Component does the shared work: it
 * serves the identification words itself, cuts sub-word reads out of whole words, and asks the
 * subclass for the registers below. Subclasses therefore see only word-aligned read offsets and
 * full-word writes.
 */
#include "sim/chip/coresight_components.h"

#include "sim/core/coresight_ids.h"
#include "sim/core/cortex_m_regs.h"

#include <memory>

namespace qz::sim::coresight {
namespace {

constexpr uint32_t kEntryPresent = 1u << 0;
constexpr uint32_t kEntryFormat32 = 1u << 1;
constexpr uint32_t kRomMemType = 0xFCC;
constexpr uint32_t kMemTypeSystemMemory = 1u << 0;  // the bus the table sits on holds system memory

// ITM and TPIU of a Cortex-M3 table; listed as absent, since the model has neither.
constexpr uint32_t kItmBase = 0xE0000000;
constexpr uint32_t kTpiuBase = 0xE0040000;

}  // namespace

BusStatus Component::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t wordOffset = offset & ~3u;
    uint32_t word = 0;
    if (wordOffset >= kIdRegistersStart) {
        word = IdRegister(part_, class_, wordOffset);
    } else if (!ReadRegister(wordOffset, word)) {
        word = 0;
    }
    const uint32_t shift = (offset & 3u) * 8;
    // A full word is returned apart, since shifting a 32-bit 1 by 32 is undefined. A byte read at
    // offset 2 shifts by 16 and masks with 0xFF.
    value = size == 4 ? word : (word >> shift) & ((1u << (size * 8)) - 1);
    return BusStatus::Ok;
}

BusStatus Component::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    // Sub-word writes to these registers are not meaningful; the word registers take words only.
    if (size == 4 && offset < kIdRegistersStart) {
        WriteRegister(offset, value);
    }
    return BusStatus::Ok;
}

RomTable::RomTable(std::vector<Entry> components) : Component(kPartRomTableM3, kClassRomTable) {
    for (const Entry& e : components) {
        // Components lie below the table, so the subtraction wraps: the DWT gives 0xE0001000 -
        // 0xE00FF000 = 0xFFF02000, stored as 0xFFF02003 when present. The absent ITM becomes
        // 0xFFF01002.
        const uint32_t relative = e.base - kRomTableBase;  // two's complement offset, 4 KB aligned
        entries_.push_back((relative & 0xFFFFF000u) | kEntryFormat32 | (e.present ? kEntryPresent : 0));
    }
}

bool RomTable::ReadRegister(uint32_t offset, uint32_t& value) {
    if (offset == kRomMemType) {
        value = kMemTypeSystemMemory;
        return true;
    }
    const uint32_t index = offset / 4;
    // With the five entries of MapDebugComponents, offsets 0x00 to 0x10 hold entries and 0x14 is
    // the first to read as zero.
    value = index < entries_.size() ? entries_[index] : 0;  // a zero entry ends the table
    return true;
}

FlashPatchUnit::FlashPatchUnit() : Component(kPartFpbV7m, kClassGenericIp) {}

bool FlashPatchUnit::ReadRegister(uint32_t offset, uint32_t& value) {
    if (offset != 0) {
        return false;  // FP_REMAP and the absent comparators read as zero
    }
    value = ctrl_;
    return true;
}

void FlashPatchUnit::WriteRegister(uint32_t offset, uint32_t value) {
    // Writing 3 enables the unit and 2 disables it, while 1 lacks the key and changes nothing.
    // Only ENABLE is stored, so the key bit reads back as 0.
    if (offset == 0 && (value & kFpCtrlKey)) {
        ctrl_ = value & kFpCtrlEnable;
    }
}

WatchpointUnit::WatchpointUnit() : Component(kPartDwtV7m, kClassGenericIp) {}

bool WatchpointUnit::ReadRegister(uint32_t offset, uint32_t& value) {
    if (offset != 0) {
        return false;
    }
    value = kDwtCtrlNoComparators;
    return true;
}

void MapDebugComponents(MemoryBus& bus) {
    // The table only lists the SCS; its registers are mapped elsewhere, by the code that creates
    // the core. The order here is the order in which a debugger reads the entries.
    bus.Map(kRomTableBase, kComponentSize,
            std::make_shared<RomTable>(std::vector<RomTable::Entry>{{cortexm::kScsBase, true},
                                                                    {kDwtBase, true},
                                                                    {kFpbBase, true},
                                                                    {kItmBase, false},
                                                                    {kTpiuBase, false}}));
    bus.Map(kDwtBase, kComponentSize, std::make_shared<WatchpointUnit>());
    bus.Map(kFpbBase, kComponentSize, std::make_shared<FlashPatchUnit>());
}

}  // namespace qz::sim::coresight
