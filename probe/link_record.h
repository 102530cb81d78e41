// Per-device link settings: the wire, its clock, the transfer settings and the JTAG chain layout.
#pragma once

#include <array>
#include <cstdint>

namespace qz::probe {

inline constexpr int kLinkRecordCount = 20;
inline constexpr int kMaxChainDevices = 8;

// Port values as DAP_Connect takes them, kept in `LinkRecord::wire`.
namespace Wire {
inline constexpr uint8_t Off = 0;
inline constexpr uint8_t Swd = 1;
inline constexpr uint8_t Jtag = 2;
inline constexpr uint8_t Cjtag = 3;
}  // namespace Wire

// `WireKind`, the wire of the last parsed configuration as the debug back end tells them apart.
inline constexpr int kWireKindJtag = 0;
inline constexpr int kWireKindSwd = 1;
inline constexpr int kWireKindCjtag = 2;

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
    std::array<uint8_t, kMaxChainDevices> irLengths{};
    std::array<uint16_t, kMaxChainDevices> irBitsBefore{};
    std::array<uint16_t, kMaxChainDevices> irBitsAfter{};
};

}  // namespace qz::probe
