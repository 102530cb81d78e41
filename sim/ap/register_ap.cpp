/*
 * Backs an AP with 64 plain words, indexed by address / 4, beside a fixed IDR.
 */
#include "sim/ap/access_port.h"

namespace qz::sim {

ApRead RegisterAp::Read(uint8_t address) {
    if (address == kApIdr) {
        return {idr_, false};
    }
    return {registers_[(address >> 2) & 0x3F], false};
}

bool RegisterAp::Write(uint8_t address, uint32_t value) {
    // A write to IDR is dropped yet succeeds.
    if (address != kApIdr) {
        registers_[(address >> 2) & 0x3F] = value;
    }
    return true;
}

}  // namespace qz::sim
