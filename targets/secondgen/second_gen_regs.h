// Registers and bits of the second-generation flash controller (series 32305 and 32305L), as
// offsets from the controller base.
#pragma once

#include <cstdint>

#include "targets/fmc_steps.h"

namespace qz::targets::secondgen {

inline constexpr uint32_t kKey = 0x08;
inline constexpr uint32_t kObKey = 0x0C;
inline constexpr uint32_t kStat = 0x10;
inline constexpr uint32_t kCtl = 0x14;
inline constexpr uint32_t kOptionReadProtect = 0x20;  // low byte: the read-protection byte

inline constexpr uint32_t kStatWpErr = 1u << 4;
inline constexpr uint32_t kStatBusy = 1u << 16;
inline constexpr uint32_t kStatClearAll = 0x12FB;
// The programming, write-protection, size and sequence errors.
inline constexpr uint32_t kStatErrors = 0xD8;

inline constexpr uint32_t kCtlPg = 1u << 0;
inline constexpr uint32_t kCtlPer = 1u << 1;
inline constexpr uint32_t kCtlMer = 1u << 2;
inline constexpr uint32_t kCtlPageShift = 3;
inline constexpr uint32_t kCtlPageMask = 0x1F8;
inline constexpr uint32_t kCtlDataFlash = 1u << 9;
inline constexpr uint32_t kCtlStart = 1u << 16;
inline constexpr uint32_t kCtlOptionStart = 1u << 17;
inline constexpr uint32_t kCtlOptionReload = 1u << 27;
inline constexpr uint32_t kCtlOptionLock = 1u << 30;
inline constexpr uint32_t kCtlLock = 1u << 31;

inline constexpr uint8_t kReadProtectNone = 0xA5;

// The controller's map (the 3273 variant shares it).
inline constexpr fmcsteps::ControllerMap kMap{kKey, kStat, kCtl, kStatBusy, kCtlLock, 100};

}  // namespace qz::targets::secondgen
