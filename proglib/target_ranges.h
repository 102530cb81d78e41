// Range checks of the programming exports over the current target's geometry.
#pragma once

#include <cstdint>

#include "targets/qz32mcu.h"

namespace zorlib {

// The last byte of [address, address + size) in 64 bits (address itself for size 0), so that no
// range wraps past the top of the address space.
inline uint64_t RangeEnd(uint32_t address, uint32_t size) {
    return size == 0 ? uint64_t(address) : uint64_t(address) + size - 1;
}

// Some byte of the range lies in a flash region (in [FlashBase, FlashEnd] while the chip has no
// flash regions).
bool OverlapsFlash(const QZ32MCU& target, uint32_t address, uint32_t size);
// Some byte of the range lies in [FlashBase, FlashEnd].
bool OverlapsMainFlash(const QZ32MCU& target, uint32_t address, uint32_t size);
// The whole range lies in one record of the page list, or, for a part without a page list
// (a serial flash), in the one page the target reports for the range's start.
bool WithinOnePage(QZ32MCU& target, uint32_t address, uint32_t size);

}  // namespace zorlib
