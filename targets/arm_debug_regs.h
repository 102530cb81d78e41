// Arm Cortex-M debug registers and the values the target families write to them (fixed by the
// architecture).
#pragma once

#include <cstdint>

namespace qz::targets {

inline constexpr uint32_t kCpuid = 0xE000ED00;
inline constexpr uint32_t kAircr = 0xE000ED0C;
inline constexpr uint32_t kDhcsr = 0xE000EDF0;
inline constexpr uint32_t kDcrsr = 0xE000EDF4;
inline constexpr uint32_t kDcrdr = 0xE000EDF8;
inline constexpr uint32_t kDemcr = 0xE000EDFC;

inline constexpr uint32_t kDhcsrKey = 0xA05F0000;
inline constexpr uint32_t kDhcsrCDebugEn = 1u << 0;
inline constexpr uint32_t kDhcsrCHalt = 1u << 1;
inline constexpr uint32_t kDhcsrCStep = 1u << 2;
inline constexpr uint32_t kDhcsrCMaskInts = 1u << 3;
inline constexpr uint32_t kDhcsrSRegRdy = 1u << 16;
inline constexpr uint32_t kDhcsrSHalt = 1u << 17;

inline constexpr uint32_t kDhcsrRun = kDhcsrKey | kDhcsrCDebugEn;                        // 0xA05F0001
inline constexpr uint32_t kDhcsrHalt = kDhcsrKey | kDhcsrCHalt | kDhcsrCDebugEn;         // 0xA05F0003
inline constexpr uint32_t kDhcsrHaltMasked = kDhcsrHalt | kDhcsrCMaskInts;               // 0xA05F000B
inline constexpr uint32_t kDhcsrStepMasked = kDhcsrRun | kDhcsrCStep | kDhcsrCMaskInts;  // 0xA05F000D

inline constexpr uint32_t kDcrsrWrite = 1u << 16;
inline constexpr uint32_t kRegPc = 15;
inline constexpr uint32_t kRegSp = 13;
inline constexpr uint32_t kRegSpecial = 20;  // CONTROL, FAULTMASK, BASEPRI, PRIMASK
inline constexpr uint32_t kCoreRegisterCount = 20;
inline constexpr uint32_t kDcrsrWriteSpecial = kDcrsrWrite | kRegSpecial;  // 0x00010014

inline constexpr uint32_t kDemcrVcCoreReset = 1u << 0;
inline constexpr uint32_t kAircrSysResetRequest = 0x05FA0004;
inline constexpr uint32_t kAircrVectReset = 0x05FA0001;  // core-only reset (Armv7-M)

// Debug transfer indexes of the register image.
inline constexpr int kImageXpsr = 16;
inline constexpr int kImageMsp = 17;
inline constexpr int kImagePsp = 18;
inline constexpr int kImageSpecial = 20 - 1;  // word 19 of the image holds register 20
inline constexpr uint32_t kXpsrThumb = 0x01000000;
inline constexpr uint64_t kCoreRegisterMask = 0xFFFFF;

// Access-port registers reached with DebugCore::ReadAccessPort / WriteAccessPort.
inline constexpr uint8_t kApCsw = 0x00;
inline constexpr uint8_t kApTar = 0x04;
inline constexpr uint8_t kApBase = 0x08;
inline constexpr uint8_t kApDrwOrIdr = 0x0C;  // DRW in bank 0, IDR in bank 0xF
inline constexpr uint8_t kDpSelect = 0x08;
inline constexpr uint32_t kSelectIdBank = 0xF0;

}  // namespace qz::targets
