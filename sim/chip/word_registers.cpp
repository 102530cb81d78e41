/*
 * Keeps a block of 32-bit words that can be read in parts but written only whole.
 */
#include "sim/chip/word_registers.h"

#include "sim/chip/fmc_steps.h"

namespace qz::sim {

BusStatus WordRegisters::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    value = fmcsteps::PartOfWord(words_[offset / 4], offset, size);
    return BusStatus::Ok;
}

BusStatus WordRegisters::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size != 4) {
        return BusStatus::Fault;
    }
    uint32_t word = value;
    for (const ReadyFollowsEnable& r : ready_) {
        if (r.offset == offset) {
            // The written ready bit is dropped and derived again from the enable bit, so software
            // cannot set it.
            word = (word & ~r.readyBit) | ((word & r.enableBit) != 0 ? r.readyBit : 0);
        }
    }
    words_[offset / 4] = word;
    return BusStatus::Ok;
}

}  // namespace qz::sim
