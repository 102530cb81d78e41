#include "sim/chip/clock_unit.h"

namespace qz::sim {

using namespace clockunit;

void ClockUnit::Reset() {
    for (uint32_t& r : registers_) {
        r = 0;
    }
    registers_[kCtl / 4] = kCtlResetValue;
    registers_[kRstSck / 4] = kRstSckResetValue;
}

BusStatus ClockUnit::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t word = registers_[offset / 4];
    value = size == 4 ? word : (word >> (8 * (offset & 3u))) & ((1u << (8 * size)) - 1u);
    return BusStatus::Ok;
}

BusStatus ClockUnit::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    uint32_t word = value;
    switch (offset) {
        case kCtl: {
            // Each ready flag follows its enable at once.
            const uint32_t enables = value & (kCtlIrc8mEn | kCtlHxtalEn | kCtlPllEn);
            word = (value & ~(kCtlIrc8mStb | kCtlHxtalStb | kCtlPllStb)) | (enables << 1);
            break;
        }
        case kCfg0:
            word = (value & ~(kCfg0ScsMask << kCfg0ScssShift)) | ((value & kCfg0ScsMask) << kCfg0ScssShift);
            break;
        case kRstSck:
            word = (value & ~kRstSckIrc40kStb) | ((value & kRstSckIrc40kEn) << 1);
            break;
        default:
            break;
    }
    registers_[offset / 4] = word;
    return BusStatus::Ok;
}

}  // namespace qz::sim
