// Registers and bits of the classic two-bank flash controller, as offsets from its base.
// Bank-1 registers repeat the bank-0 layout 0x40 higher.
#pragma once

#include <cstdint>

namespace qz::sim::classicfmc {

inline constexpr uint32_t kDefaultBase = 0x40022000;
inline constexpr uint32_t kRegisterSpan = 0x400;

inline constexpr uint32_t kKey0 = 0x04;
inline constexpr uint32_t kObKey = 0x08;
inline constexpr uint32_t kStat0 = 0x0C;
inline constexpr uint32_t kCtl0 = 0x10;
inline constexpr uint32_t kAddr0 = 0x14;
inline constexpr uint32_t kObStat = 0x1C;
inline constexpr uint32_t kWp = 0x20;
inline constexpr uint32_t kKey1 = 0x44;
inline constexpr uint32_t kStat1 = 0x4C;
inline constexpr uint32_t kCtl1 = 0x50;
inline constexpr uint32_t kAddr1 = 0x54;
inline constexpr uint32_t kBank1Delta = 0x40;

// Unlock keys, written in this order to KEY0 / KEY1.
inline constexpr uint32_t kUnlockKey1 = 0x45670123;
inline constexpr uint32_t kUnlockKey2 = 0xCDEF89AB;

// STAT0 / STAT1.
inline constexpr uint32_t kStatBusy = 1u << 0;
inline constexpr uint32_t kStatPgErr = 1u << 2;
inline constexpr uint32_t kStatWpErr = 1u << 4;
inline constexpr uint32_t kStatEndF = 1u << 5;
inline constexpr uint32_t kStatWriteOneToClear = kStatPgErr | kStatWpErr | kStatEndF;

// CTL0 / CTL1.
inline constexpr uint32_t kCtlPg = 1u << 0;
inline constexpr uint32_t kCtlPer = 1u << 1;
inline constexpr uint32_t kCtlMer = 1u << 2;
inline constexpr uint32_t kCtlObPg = 1u << 4;
inline constexpr uint32_t kCtlObEr = 1u << 5;
inline constexpr uint32_t kCtlStart = 1u << 6;
inline constexpr uint32_t kCtlLk = 1u << 7;
inline constexpr uint32_t kCtlObWen = 1u << 9;
inline constexpr uint32_t kCtlErrIe = 1u << 10;
inline constexpr uint32_t kCtlEndIe = 1u << 12;
inline constexpr uint32_t kCtlWritable =
    kCtlPg | kCtlPer | kCtlMer | kCtlObPg | kCtlObEr | kCtlStart | kCtlLk | kCtlErrIe | kCtlEndIe;
inline constexpr uint32_t kCtlResetValue = kCtlLk;
inline constexpr uint32_t kCtlOptionBits = kCtlObPg | kCtlObEr;  // need OBWEN, bank 0 only

// OBSTAT: option-byte state loaded at reset.
inline constexpr uint32_t kObStatObErr = 1u << 0;  // an option byte and its complement differ
inline constexpr uint32_t kObStatSpc = 1u << 1;    // read protection in force
inline constexpr uint32_t kObStatUserShift = 2;
inline constexpr uint32_t kObStatData0Shift = 10;
inline constexpr uint32_t kObStatData1Shift = 18;

// The option bytes: 8 half-words, each a value byte and its complement. The controller programs
// the value byte and generates the complement itself.
inline constexpr uint32_t kOptionBytesBase = 0x1FFFF800;
inline constexpr uint32_t kOptionBytesSize = 16;
inline constexpr uint32_t kOptionSpc = 0;  // read-protection byte
inline constexpr uint32_t kOptionUser = 2;
inline constexpr uint32_t kOptionData0 = 4;
inline constexpr uint32_t kOptionData1 = 6;
inline constexpr uint32_t kOptionWp0 = 8;  // WP0..WP3 at 8, 10, 12, 14: bit clear = protected
inline constexpr uint8_t kSpcUnprotected = 0xA5;
inline constexpr uint8_t kUserSwapBit = 0x80;  // series with the bank-swap bit: set = not swapped

inline constexpr uint8_t kErasedByte = 0xFF;

}  // namespace qz::sim::classicfmc
