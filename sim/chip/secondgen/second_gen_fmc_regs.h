// Registers and bits of the second-generation flash controller (series 32305 and 32305L), as
// offsets from its base, and the layout of its option bytes.
#pragma once

#include <cstdint>

namespace qz::sim::secondgen {

inline constexpr uint32_t kDefaultBase = 0x40022000;
inline constexpr uint32_t kRegisterSpan = 0x400;

inline constexpr uint32_t kKey = 0x08;
inline constexpr uint32_t kObKey = 0x0C;
inline constexpr uint32_t kStat = 0x10;
inline constexpr uint32_t kCtl = 0x14;
inline constexpr uint32_t kOptionRegFirst = 0x20;  // seven words, 0x20 to 0x38
inline constexpr uint32_t kOptionRegCount = 7;
inline constexpr uint32_t kOptionRegExtra = 0x80;  // one more word

inline constexpr uint32_t kUnlockKey1 = 0x45670123;
inline constexpr uint32_t kUnlockKey2 = 0xCDEF89AB;
inline constexpr uint32_t kOptionKey1 = 0x08192A3B;
inline constexpr uint32_t kOptionKey2 = 0x4C5D6E7F;

// STAT: the flags are cleared by writing 1 (0x12FB clears them all).
inline constexpr uint32_t kStatEnd = 1u << 0;      // operation ended
inline constexpr uint32_t kStatProgErr = 1u << 3;  // programming a double word that is not erased
inline constexpr uint32_t kStatWpErr = 1u << 4;    // the unit is write-protected
inline constexpr uint32_t kStatSizeErr = 1u << 6;  // a flash write other than a word
inline constexpr uint32_t kStatSequenceErr = 1u
                                             << 7;  // a double word out of order, a page that does not exist
inline constexpr uint32_t kStatBusy = 1u << 16;
inline constexpr uint32_t kStatClearable = 0x12FB;
inline constexpr uint32_t kStatErrors = kStatProgErr | kStatWpErr | kStatSizeErr | kStatSequenceErr;

// CTL.
inline constexpr uint32_t kCtlPg = 1u << 0;
inline constexpr uint32_t kCtlPer = 1u << 1;
inline constexpr uint32_t kCtlMer = 1u << 2;
inline constexpr uint32_t kCtlPageShift = 3;
inline constexpr uint32_t kCtlPageMask = 0x1F8;  // page number, bits 3..8
inline constexpr uint32_t kCtlDataFlash = 1u << 9;
inline constexpr uint32_t kCtlStart = 1u << 16;
inline constexpr uint32_t kCtlOptionStart = 1u << 17;
inline constexpr uint32_t kCtlOptionReload = 1u << 27;
inline constexpr uint32_t kCtlOptionLock = 1u << 30;
inline constexpr uint32_t kCtlLock = 1u << 31;
inline constexpr uint32_t kCtlResetValue = kCtlLock | kCtlOptionLock;

// The option bytes: 120 bytes at 0x1FFF7800, each option word followed by its complement. The
// words at these offsets load into option registers 0x20 to 0x38 and 0x80.
inline constexpr uint32_t kOptionBytesBase = 0x1FFF7800;
inline constexpr uint32_t kOptionBytesSize = 120;
inline constexpr uint32_t kOptionWordOffsets[] = {0, 8, 16, 24, 32, 40, 48, 112};
inline constexpr uint8_t kReadProtectNone = 0xA5;  // low byte of the word at 0

inline constexpr uint8_t kErasedByte = 0xFF;

}  // namespace qz::sim::secondgen
