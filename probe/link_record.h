// Per-device link settings: wire, clock, transfer settings and JTAG chain layout. Cleared at
// every device open; filled by the link configuration.
#pragma once

#include <array>
#include <cstdint>

namespace qz::probe {

struct LinkRecord {
    uint8_t wire = 0;  // 1 SWD, 2 JTAG, 3 cJTAG, 0 off (the DAP_Connect port)
    int32_t clock = 0;
    uint8_t idleCycles = 0;
    uint16_t waitRetry = 0;
    uint16_t matchRetry = 0;
    uint8_t turnaround = 0;
    uint8_t dataPhase = 0;
    uint8_t deviceCount = 0;
    uint8_t selectedDevice = 0;
    std::array<uint8_t, 8> irLengths{};
    std::array<uint16_t, 8> irBitsBefore{};
    std::array<uint16_t, 8> irBitsAfter{};
};

}  // namespace qz::probe
