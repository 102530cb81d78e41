/*
 * Programs the OTP block by passing the block writes as the feed of one program-mode operation,
 * whose result decides the answer.
 */
#include "targets/series_otp_write.h"

#include <algorithm>

#include "targets/classic_fmc_regs.h"

namespace qz::targets::classicfmc {

int32_t WriteOtpInUnits(QZ32MCU& target, uint32_t fmcBase, const BankRegisters& bank, uint32_t unitBytes,
                        int32_t busyReads) {
    // A negative OneTPSize counts as 0, and one beyond the buffer is cut: 600 with a 512-byte
    // buffer gives 512.
    const uint32_t length =
        uint32_t(std::clamp<int64_t>(target.OneTPSize, 0, int64_t(target.OneTPBuffer.size())));
    if (length < unitBytes || unitBytes == 0) {
        return 0;  // no buffer to write
    }
    TargetBus& bus = target.Bus();
    // Flags left by an earlier operation must not decide this one.
    fmcsteps::Operation program = BankOperation(fmcBase, bank.stat, bank.ctl, kFmcCtlPg, 0);
    program.feed = [&] {
        bool written = true;
        // Only whole units are sent: length 20 with 8-byte units writes offsets 0 and 8.
        for (uint32_t offset = 0; written && offset + unitBytes <= length; offset += unitBytes) {
            written =
                bus.WriteBlock(target.OneTPBase + offset, target.OneTPBuffer.data() + offset, unitBytes);
        }
        return written;
    };
    uint32_t stat = 0;
    return fmcsteps::RunOperation(bus, program, busyReads, stat) == fmcsteps::OpResult::Done ? 1 : 0;
}

}  // namespace qz::targets::classicfmc
