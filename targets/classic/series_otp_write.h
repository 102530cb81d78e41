// Writing OneTPBuffer into the OTP block through one bank's program mode, in units of a fixed
// width (the series differ in the unit and the bank).
#pragma once

#include <cstdint>

#include "targets/classic/classic_fmc_access.h"
#include "targets/qz32mcu.h"

namespace qz::targets::classicfmc {

inline constexpr uint32_t kOtpDoubleWord = 8;
inline constexpr int32_t kOtpBusyReads = 1001;

// Writes the units of OneTPBuffer that change the OTP block (WriteOtpChanges) in `unitBytes`
// writes with PG set in the bank's CTL of the controller at `fmcBase`; PG is cleared on every way
// out; the final busy wait takes at most `busyReads` status reads. 1 when the writes went through,
// the controller ended idle without an error flag and the block reads back as the buffer. The
// caller unlocked the bank.
int32_t WriteOtpInUnits(QZ32MCU& target, uint32_t fmcBase, const BankRegisters& bank, uint32_t unitBytes,
                        int32_t busyReads = kOtpBusyReads);

}  // namespace qz::targets::classicfmc
