/*
 * Stores SRAM as host bytes, lowest byte first: writing the word 0x12345678 puts 0x78 at the
 * offset itself. Offset plus size must stay within the buffer, as no access is checked here.
 */
#include "sim/bus/ram_device.h"

namespace qz::sim {

RamDevice::RamDevice(uint32_t size, uint8_t fill) : bytes_(size, fill) {}

BusStatus RamDevice::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    value = 0;
    for (uint8_t i = 0; i < size; ++i) {
        value |= uint32_t{bytes_[offset + i]} << (8 * i);
    }
    return BusStatus::Ok;
}

BusStatus RamDevice::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    for (uint8_t i = 0; i < size; ++i) {
        bytes_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
    return BusStatus::Ok;
}

}  // namespace qz::sim
