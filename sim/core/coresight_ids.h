// CoreSight identification registers (PIDR4-7 at 0xFD0, PIDR0-3 at 0xFE0, CIDR0-3 at 0xFF0 of
// a 4 KB component): how debuggers that walk the ROM table (pyOCD) recognise the SCS, DWT
// and FPB of a Cortex-M core. Values as Arm's Cortex-M parts give them (designer Arm,
// JEP106 0x43B).
#pragma once

#include <cstdint>

namespace qz::sim::coresight {

inline constexpr uint32_t kIdRegistersStart = 0xFD0;
inline constexpr uint32_t kComponentSize = 0x1000;

// Component classes of CIDR1 bits 7:4.
inline constexpr uint8_t kClassRomTable = 0x1;
inline constexpr uint8_t kClassGenericIp = 0xE;

// Part numbers of Arm's Armv6-M/Armv7-M debug components.
inline constexpr uint16_t kPartScsV7m = 0x000;  // Cortex-M3
inline constexpr uint16_t kPartDwtV7m = 0x002;
inline constexpr uint16_t kPartFpbV7m = 0x003;
inline constexpr uint16_t kPartScsV6m = 0x008;  // Cortex-M0, M0+
inline constexpr uint16_t kPartScsM4 = 0x00C;
inline constexpr uint16_t kPartRomTableM3 = 0x4C3;

// The word at `offset` (0xFD0-0xFFC) of a component with this part number and class; 0 for
// the reserved PIDR5-7 and for offsets outside the identification block.
constexpr uint32_t IdRegister(uint16_t part, uint8_t componentClass, uint32_t offset) {
    constexpr uint32_t kDesigner = 0x43B;  // Arm: JEP106 continuation 4, identity 0x3B
    switch (offset) {
        case 0xFD0:
            return kDesigner >> 8;  // PIDR4: continuation code
        case 0xFE0:
            return part & 0xFFu;  // PIDR0
        case 0xFE4:
            return ((part >> 8) & 0xFu) | ((kDesigner & 0xFu) << 4);  // PIDR1
        case 0xFE8:
            return ((kDesigner >> 4) & 0x7u) | 0x8u;  // PIDR2: JEP106 used
        case 0xFEC:
            return 0;  // PIDR3
        case 0xFF0:
            return 0x0D;  // CIDR0-3: preamble
        case 0xFF4:
            return static_cast<uint32_t>(componentClass) << 4;
        case 0xFF8:
            return 0x05;
        case 0xFFC:
            return 0xB1;
        default:
            return 0;
    }
}

// The SCS's part number for a core with this CPUID (Arm's part number in bits 15:4).
constexpr uint16_t ScsPart(uint32_t cpuid) {
    switch ((cpuid >> 4) & 0xFFF) {
        case 0xC20:
        case 0xC60:
            return kPartScsV6m;
        case 0xC24:
            return kPartScsM4;
        case 0xD20:  // Armv8-M: the SCS carries the core's own part number
        case 0xD21:
            return static_cast<uint16_t>((cpuid >> 4) & 0xFFF);
        default:
            return kPartScsV7m;
    }
}

}  // namespace qz::sim::coresight
