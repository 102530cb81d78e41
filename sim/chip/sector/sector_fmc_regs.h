// Registers and bits of the simulated sector flash controller (series 3215 and 3219), as offsets
// from its base.
#pragma once

#include <cstdint>

namespace qz::sim::sectorfmc {

inline constexpr uint32_t kDefaultBase = 0x40023C00;
inline constexpr uint32_t kRegisterSpan = 0x100;  // the identification words follow at +0x100

inline constexpr uint32_t kKey = 0x04;
inline constexpr uint32_t kObKey = 0x08;
inline constexpr uint32_t kStat = 0x0C;
inline constexpr uint32_t kCtl = 0x10;
inline constexpr uint32_t kObCtl0 = 0x14;
inline constexpr uint32_t kObCtl1 = 0x18;

inline constexpr uint32_t kUnlockKey1 = 0x45670123;
inline constexpr uint32_t kUnlockKey2 = 0xCDEF89AB;
inline constexpr uint32_t kOptionKey1 = 0x08192A3B;
inline constexpr uint32_t kOptionKey2 = 0x4C5D6E7F;

// STAT: every flag but BUSY is cleared by writing 1.
inline constexpr uint32_t kStatEnd = 1u << 0;
inline constexpr uint32_t kStatOpErr = 1u << 1;  // erase of a sector that does not exist
inline constexpr uint32_t kStatWpErr = 1u << 4;
inline constexpr uint32_t kStatPgMErr = 1u << 6;  // write size not the program size, or OTP bit set back
inline constexpr uint32_t kStatBusy = 1u << 16;
inline constexpr uint32_t kStatWriteOneToClear = 0x1F7;

// CTL.
inline constexpr uint32_t kCtlPg = 1u << 0;
inline constexpr uint32_t kCtlSer = 1u << 1;
inline constexpr uint32_t kCtlMer = 1u << 2;
inline constexpr uint32_t kCtlNumberShift = 3;
inline constexpr uint32_t kCtlNumberMask = 0xF8;
inline constexpr uint32_t kCtlSizeShift = 8;  // program size: 0 byte, 1 half-word, 2 word, 3 double word
inline constexpr uint32_t kCtlSizeMask = 0x300;
inline constexpr uint32_t kCtlSecondArea = 1u << 11;  // 3219: sector number + 32
inline constexpr uint32_t kCtlMer1 = 1u << 15;
inline constexpr uint32_t kCtlStart = 1u << 16;
inline constexpr uint32_t kCtlLk = 1u << 31;

// OBCTL0.
inline constexpr uint32_t kObCtl0Lock = 1u << 0;
inline constexpr uint32_t kObCtl0Start = 1u << 1;
inline constexpr uint32_t kObCtl0SpcShift = 8;
inline constexpr uint32_t kObCtl0WpShift = 16;        // nWP of sectors 0-11, bits 16-27
inline constexpr uint32_t kObCtl0TwoArea = 1u << 30;  // 3215: two-area layout (parts that have one)
inline constexpr uint32_t kObCtl0Drp = 1u << 31;      // the WP bits mean "protected" when set
inline constexpr uint8_t kSpcNone = 0xAA;

// Factory option words.
inline constexpr uint32_t kFactoryObCtl0 = 0x0FFFAAEC;
inline constexpr uint32_t kFactoryObCtl1_3215 = 0x0FFF0000;
inline constexpr uint32_t kFactoryObCtl1_3219 = 0x0FFFFFFF;

// Where the option words show in memory (16 bytes each) and the OTP block.
inline constexpr uint32_t kOptionBlock0 = 0x1FFFC000;
inline constexpr uint32_t kOptionBlock1 = 0x1FFEC000;
inline constexpr uint32_t kOptionBlockSize = 16;
inline constexpr uint32_t kOtpBase = 0x1FFF7800;

}  // namespace qz::sim::sectorfmc
