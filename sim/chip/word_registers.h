// A block of plain word registers that read back what was written, for peripheral words the
// programmer only sets and reads back (debug-freeze bits, clock enables). A register may name a
// ready bit that follows an enable bit of the same word, as an oscillator that is stable at once.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

struct ReadyFollowsEnable {
    uint32_t offset;
    uint32_t enableBit;
    uint32_t readyBit;
};

class WordRegisters : public BusDevice {
public:
    explicit WordRegisters(uint32_t span, std::vector<ReadyFollowsEnable> ready = {})
        : words_(span / 4, 0), ready_(std::move(ready)) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;

    uint32_t Word(uint32_t offset) const { return words_[offset / 4]; }
    void SetWord(uint32_t offset, uint32_t value) { words_[offset / 4] = value; }

private:
    std::vector<uint32_t> words_;
    std::vector<ReadyFollowsEnable> ready_;
};

// A block whose registers all read as zero and ignore writes (a peripheral another series of the
// family has at that address).
class ZeroRegisters : public BusDevice {
public:
    BusStatus Read(uint32_t, uint8_t, uint32_t& value, BusMaster) override {
        value = 0;
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t, uint8_t, uint32_t, BusMaster) override { return BusStatus::Ok; }
};

}  // namespace qz::sim
