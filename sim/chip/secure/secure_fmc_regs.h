// Registers and bits of the series-32101 flash controller (Armv8-M with TrustZone), as offsets
// from either of its two bases: the non-secure alias 0x40022000 and the secure one 0x50022000
// show the same registers. The flash appears at 0x08000000 (non-secure) and 0x0C000000 (secure).
#pragma once

#include <cstdint>

namespace qz::sim::securefmc {

inline constexpr uint32_t kNonSecureBase = 0x40022000;
inline constexpr uint32_t kSecureBase = 0x50022000;
inline constexpr uint32_t kRegisterSpan = 0x1000;
inline constexpr uint32_t kNonSecureFlash = 0x08000000;
inline constexpr uint32_t kSecureFlash = 0x0C000000;
inline constexpr uint32_t kSecureAliasBit = 0x04000000;  // bit 26 tells the two flash aliases apart

inline constexpr uint32_t kKey = 0x04;
inline constexpr uint32_t kObKey = 0x08;
inline constexpr uint32_t kStat = 0x0C;
inline constexpr uint32_t kCtl = 0x10;
inline constexpr uint32_t kAddr = 0x14;
inline constexpr uint32_t kObStat = 0x1C;
inline constexpr uint32_t kSecKey = 0x24;
inline constexpr uint32_t kSecStat = 0x2C;
inline constexpr uint32_t kSecCtl = 0x30;
inline constexpr uint32_t kSecAddr = 0x34;
inline constexpr uint32_t kOptionFirst = 0x40;  // ten option words, 0x40 to 0x67
inline constexpr uint32_t kOptionWords = 10;
inline constexpr uint32_t kSecureRangeWord = 8;  // takes effect as soon as it is written

inline constexpr uint32_t kUnlockKey1 = 0x45670123;
inline constexpr uint32_t kUnlockKey2 = 0xCDEF89AB;

// STAT / SECSTAT: flags cleared by writing 1.
inline constexpr uint32_t kStatBusy = 1u << 0;
inline constexpr uint32_t kStatProgErr = 1u << 2;     // programming a word that is not erased
inline constexpr uint32_t kStatOptionErr = 1u << 3;   // an option start that did not store
inline constexpr uint32_t kStatWrongSecurity = 0x1C;  // a page of the other security, or refused
inline constexpr uint32_t kStatFlags = 0x1C;

// CTL / SECCTL.
inline constexpr uint32_t kCtlPg = 1u << 0;
inline constexpr uint32_t kCtlPer = 1u << 1;
inline constexpr uint32_t kCtlMer = 1u << 2;
inline constexpr uint32_t kCtlStart = 1u << 6;
inline constexpr uint32_t kCtlLk = 1u << 7;
inline constexpr uint32_t kCtlObWen = 1u << 9;
inline constexpr uint32_t kCtlObStart = 1u << 14;
inline constexpr uint32_t kCtlObReload = 1u << 15;
inline constexpr uint32_t kCtlFreeze = 0x03000000;  // bits 24 and 25, kept as written

// OBSTAT.
inline constexpr uint32_t kObStatProtectMask = 0x3;
inline constexpr uint32_t kObStatTrustZone = 1u << 3;

// Option word 0: the protection byte and the TrustZone enable.
inline constexpr uint8_t kProtectNone = 0xAA;
inline constexpr uint8_t kProtectHigh = 0xCC;
inline constexpr uint32_t kWord0TrustZone = 1u << 15;
// A secure range word: start page in bits 0 to 9, end page in bits 16 to 25.
inline constexpr uint32_t kNoRange = 0x000003FF;

// The e-fuse controller inside the window: control, address, then the data words.
inline constexpr uint32_t kEfuseCtl = 0x800;
inline constexpr uint32_t kEfuseAddr = 0x804;
inline constexpr uint32_t kEfuseData = 0x808;

}  // namespace qz::sim::securefmc
