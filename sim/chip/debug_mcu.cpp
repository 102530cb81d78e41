/*
 * Answers bus accesses to an identification word and two control registers that simply hold the
 * last value written, with nothing here acting on their bits.
 */
#include "sim/chip/debug_mcu.h"

namespace qz::sim {

using namespace debugmcu;

BusStatus DebugMcu::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    uint32_t word = 0;
    switch (offset & ~3u) {
        case kId:
            word = idCode_;
            break;
        case kCtl0:
            word = Clocked() ? ctl0_ : 0;
            break;
        case kCtl1:
            word = Clocked() ? ctl1_ : 0;
            break;
        default:
            break;
    }
    // A full word skips the mask, as shifting 1u by 32 is undefined; a halfword read at offset 6
    // takes bits 16 to 31 of ctl0_.
    value = size == 4 ? word : (word >> (8 * (offset & 3u))) & ((1u << (8 * size)) - 1u);
    return BusStatus::Ok;
}

BusStatus DebugMcu::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    if (!Clocked()) {
        return BusStatus::Ok;
    }
    if (offset == kCtl0) {
        ctl0_ = value;
    } else if (offset == kCtl1) {
        ctl1_ = value;
    }
    return BusStatus::Ok;
}

}  // namespace qz::sim
