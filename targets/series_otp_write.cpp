#include "targets/series_otp_write.h"

#include <algorithm>

#include "targets/classic_fmc_regs.h"

using namespace classicfmc;

int32_t WriteOtpInUnits(QZ32MCU& target, uint32_t fmcBase, const BankRegisters& bank, uint32_t unitBytes,
                        int32_t busyReads) {
    const uint32_t length =
        uint32_t(std::clamp<int64_t>(target.OneTPSize, 0, int64_t(target.OneTPBuffer.size())));
    if (length < unitBytes || unitBytes == 0) {
        return 0;  // no buffer to write
    }
    const uint32_t fmc = fmcBase;
    // Flags left by an earlier operation must not decide this one.
    if (!ClearStatusFlags(fmc + bank.stat) || !SetBits(fmc + bank.ctl, kFmcCtlPg)) {
        return 0;
    }
    bool written = true;
    for (uint32_t offset = 0; written && offset + unitBytes <= length; offset += unitBytes) {
        written = qz::targets::WriteMemory(target.OneTPBase + offset, target.OneTPBuffer.data() + offset,
                                           unitBytes);
    }
    uint32_t stat = 0;
    const bool idle = PollWhileBusy(fmc + bank.stat, busyReads, stat) == PollResult::Done;
    ClearBits(fmc + bank.ctl, kFmcCtlPg);
    return written && idle && (stat & kFmcStatErrors) == 0 ? 1 : 0;
}
