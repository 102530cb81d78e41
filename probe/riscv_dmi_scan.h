// The bits of one DMI scan and where a compact scan's captured group holds them; shared by the
// single accesses and the batches of the HID carrier.
#pragma once

#include <cstddef>
#include <cstdint>

#include "probe/debug_session.h"
#include "probe/jtag_sequence.h"

namespace qz::probe {

inline constexpr uint32_t kDmiResultFailed = 2;
inline constexpr uint32_t kDmiResultBusy = 3;
// Idle cycles a single write access adds for the debug module to act on it.
inline constexpr uint32_t kWriteExtraIdle = 20;

// [op (2 bits), data (32 bits), address (abits)], op first.
BitBuffer DmiScanBits(uint32_t op, uint32_t data, uint32_t address, uint32_t addressBits);

// Where the op field of a compact scan's captured group starts: after the Capture-DR and
// bypass bits.
inline size_t CompactOpOffset(DebugSession& session) {
    return 2u + session.Link().selectedDevice;
}

}  // namespace qz::probe
