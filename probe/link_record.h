// Per-device link settings: the wire, its clock, the transfer settings and the JTAG chain layout.
#pragma once

#include <array>
#include <cstdint>

namespace qz::probe {

inline constexpr int kLinkRecordCount = 20;
inline constexpr int kMaxChainDevices = 8;

// Port values as DAP_Connect takes them.
enum class Wire : uint8_t { Off = 0, Swd = 1, Jtag = 2, Cjtag = 3 };

// `WireKind`, the wire of the last parsed configuration as the debug back end tells them apart.
inline constexpr int kWireKindJtag = 0;
inline constexpr int kWireKindSwd = 1;
inline constexpr int kWireKindCjtag = 2;

struct LinkRecord {
    Wire wire = Wire::Off;
    int32_t clockHz = 0;
    uint8_t idleCycles = 0;
    uint16_t waitRetry = 0;
    uint16_t matchRetry = 0;
    uint8_t turnaround = 0;
    uint8_t dataPhase = 0;
    uint8_t deviceCount = 0;
    uint8_t selectedDevice = 0;
    std::array<uint8_t, kMaxChainDevices> irLength{};
    std::array<uint16_t, kMaxChainDevices> irBitsBefore{};
    std::array<uint16_t, kMaxChainDevices> irBitsAfter{};
};

}  // namespace qz::probe
