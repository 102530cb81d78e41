// Writing OneTPBuffer into the OTP block through one bank's program mode, in units of a fixed
// width (the series differ in the unit and the bank).
#pragma once

#include <cstdint>

#include "targets/classic_fmc_access.h"
#include "targets/qz32mcu.h"

namespace qz::targets::classicfmc {

inline constexpr uint32_t kOtpDoubleWord = 8;
inline constexpr int32_t kOtpBusyReads = 1001;

// Writes the first OneTPSize bytes of OneTPBuffer (at most what it holds) to OneTPBase in
// `unitBytes` writes with PG set in the bank's CTL of the controller at `fmcBase`; PG is cleared on
// every way out; the final busy wait takes at most `busyReads` status reads. 1 when every
// write went through and the controller ended idle without an error flag (it refuses to turn a
// programmed bit back to 1). The caller unlocked the bank.
int32_t WriteOtpInUnits(QZ32MCU& target, uint32_t fmcBase, const BankRegisters& bank, uint32_t unitBytes,
                        int32_t busyReads = kOtpBusyReads);

}  // namespace qz::targets::classicfmc
