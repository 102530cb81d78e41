/*
 * Programs the OTP block by giving WriteOtpChanges a callback that takes a list of offsets and
 * runs them as one program operation on the chosen bank. Each offset counts from both OneTPBase
 * and the start of OneTPBuffer, so with 8-byte units offset 16 sends buffer bytes 16 to 23 to
 * OneTPBase + 16.
 */
#include "targets/classic/series_otp_write.h"

#include <algorithm>

#include "targets/classic/classic_fmc_regs.h"
#include "targets/otp_block_write.h"

namespace qz::targets::classicfmc {

int32_t WriteOtpInUnits(QZ32MCU& target, uint32_t fmcBase, const BankRegisters& bank, uint32_t unitBytes,
                        int32_t busyReads) {
    TargetBus& bus = target.Bus();
    return WriteOtpChanges(target, unitBytes, [&](std::span<const uint32_t> offsets) {
        // Flags left by an earlier operation must not decide this one.
        fmcsteps::Operation program = BankOperation(fmcBase, bank.stat, bank.ctl, kFmcCtlPg, 0);
        program.feed = [&] {
            // Stops at the first block write that fails, so the units after it are not sent.
            return std::all_of(offsets.begin(), offsets.end(), [&](uint32_t offset) {
                return bus.WriteBlock(target.OneTPBase + offset, target.OneTPBuffer.data() + offset,
                                      unitBytes);
            });
        };
        uint32_t stat = 0;
        return fmcsteps::RunOperation(bus, program, busyReads, stat) == fmcsteps::OpResult::Done;
    });
}

}  // namespace qz::targets::classicfmc
