// The mailbox and ring-buffer convention between the host and a target routine. All offsets
// are from the SRAM base (0x20000000 on the Arm series).
#pragma once

#include <cstdint>

namespace qz::routines {

inline constexpr uint32_t kMailboxOffset = 0x7E0;   // six 32-bit words
inline constexpr uint32_t kStatusWord = 0x00;       // 0 running, 1 done, 3 error
inline constexpr uint32_t kCommandWord = 0x04;      // 1 program or checksum, 2 blank check
inline constexpr uint32_t kCountWord = 0x08;        // words to check, or units to program
inline constexpr uint32_t kStartWord = 0x0C;        // first target address
inline constexpr uint32_t kResultWord = 0x10;       // result; host write pointer when programming
inline constexpr uint32_t kReadPointerWord = 0x14;  // routine read pointer when programming

inline constexpr uint32_t kRingOffset = 0x800;  // ring buffer, up to kRingEndOffset (exclusive)
inline constexpr uint32_t kRingEndOffset = 0x1000;
inline constexpr uint32_t kRingBytes = kRingEndOffset - kRingOffset;

inline constexpr uint32_t kStatusRunning = 0;
inline constexpr uint32_t kStatusDone = 1;
inline constexpr uint32_t kStatusError = 3;

inline constexpr uint32_t kCommandProgramOrChecksum = 1;
inline constexpr uint32_t kCommandBlankCheck = 2;

}  // namespace qz::routines
