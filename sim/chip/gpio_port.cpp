/*
 * Keeps a port's registers as stored words: reads of a byte or halfword cut out their part, only
 * whole-word writes are taken, and a reset restores the two values given at construction.
 */
#include "sim/chip/gpio_port.h"

namespace qz::sim {

using namespace gpioport;

GpioPort::GpioPort(uint32_t ctlReset, uint32_t pudReset) : ctlReset_(ctlReset), pudReset_(pudReset) {
    Reset();
}

void GpioPort::Reset() {
    for (uint32_t& r : registers_) {
        r = 0;
    }
    registers_[kCtl / 4] = ctlReset_;
    registers_[kPud / 4] = pudReset_;
}

BusStatus GpioPort::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t word = registers_[offset / 4];
    // Size 1 at offset 2 shifts by 16 and masks with 0xFF.
    value = size == 4 ? word : (word >> (8 * (offset & 3u))) & ((1u << (8 * size)) - 1u);
    return BusStatus::Ok;
}

BusStatus GpioPort::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    registers_[offset / 4] = value;
    return BusStatus::Ok;
}

}  // namespace qz::sim
