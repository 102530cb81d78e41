// Registers and bits of the sector flash controller of series 3215 and 3219, as offsets from
// its base (FMCBase / ActiveFMCBase = 0x40023C00).
#pragma once

#include <cstdint>

#include "targets/fmc_steps.h"

namespace qz::targets::sectorfmc {

inline constexpr uint32_t kSectorFmcBase = 0x40023C00;

inline constexpr uint32_t kSectorKey = 0x04;
inline constexpr uint32_t kSectorObKey = 0x08;
inline constexpr uint32_t kSectorStat = 0x0C;
inline constexpr uint32_t kSectorCtl = 0x10;
inline constexpr uint32_t kSectorObCtl0 = 0x14;
inline constexpr uint32_t kSectorObCtl1 = 0x18;

// STAT: flags are cleared by writing 1.
inline constexpr uint32_t kSectorStatEnd = 1u << 0;
inline constexpr uint32_t kSectorStatOpErr = 1u << 1;
inline constexpr uint32_t kSectorStatWpErr = 1u << 4;
inline constexpr uint32_t kSectorStatPgAErr = 1u << 5;  // program alignment
inline constexpr uint32_t kSectorStatPgMErr = 1u << 6;  // program size or value
inline constexpr uint32_t kSectorStatPgSErr = 1u << 7;  // program sequence
inline constexpr uint32_t kSectorStatBusy = 1u << 16;
inline constexpr uint32_t kSectorStatAllFlags = 0x1F7;  // every flag, as the 3219 clears them
inline constexpr uint32_t kSectorStatErrors =
    kSectorStatOpErr | kSectorStatWpErr | kSectorStatPgAErr | kSectorStatPgMErr | kSectorStatPgSErr;

// CTL.
inline constexpr uint32_t kSectorCtlPg = 1u << 0;
inline constexpr uint32_t kSectorCtlSer = 1u << 1;
inline constexpr uint32_t kSectorCtlMer = 1u << 2;
inline constexpr uint32_t kSectorCtlNumberShift = 3;
inline constexpr uint32_t kSectorCtlNumberMask = 0xF8;
inline constexpr uint32_t kSectorCtlSize32 = 0x200;         // 32-bit program size
inline constexpr uint32_t kSectorCtlSecondArea = 1u << 11;  // 3219: sector number counts from 32
inline constexpr uint32_t kSectorCtlMer1 = 1u << 15;
inline constexpr uint32_t kSectorCtlStart = 1u << 16;
inline constexpr uint32_t kSectorCtlLk = 1u << 31;
inline constexpr uint32_t kSectorCtlBothMassErase = kSectorCtlMer | kSectorCtlMer1;
inline constexpr uint32_t kSectorCtlProgram32 = kSectorCtlPg | kSectorCtlSize32;
// SER, the sector number and the second-area flag, cleared together after a 3219 range erase.
inline constexpr uint32_t kSectorCtlEraseSelection =
    kSectorCtlSer | kSectorCtlNumberMask | kSectorCtlSecondArea;

// OBCTL0.
inline constexpr uint32_t kSectorObCtl0Lock = 1u << 0;
inline constexpr uint32_t kSectorObCtl0Start = 1u << 1;
inline constexpr uint32_t kSectorObCtl0SpcShift = 8;
inline constexpr uint32_t kSectorObCtl0SpcMask = 0xFF00;
// OBCTL1: the write-protection bits of the second area.
inline constexpr uint32_t kSectorObCtl1WpMask = 0x0FFF0000;

// The read-protection byte: no protection, level 1, level 2.
inline constexpr uint8_t kSectorSpcNone = 0xAA;
inline constexpr uint8_t kSectorSpcLevel1 = 0xBB;
inline constexpr uint8_t kSectorSpcLevel2 = 0xCC;

// The second 16 bytes of the option image (bytes 16 to 31).
// The controller's map.
inline constexpr fmcsteps::ControllerMap kSectorMap{kSectorKey,      kSectorStat,  kSectorCtl,
                                                    kSectorStatBusy, kSectorCtlLk, 100};

inline constexpr uint32_t kSectorSecondOptionBlock = 0x1FFEC000;

}  // namespace qz::targets::sectorfmc
