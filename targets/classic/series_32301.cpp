// The 32301 series: its OTP block is written through bank 0 in words.
#include "targets/classic/classic_series.h"

#include "targets/classic/classic_fmc_access.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/classic/series_otp_write.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;

int32_t QZ32MCU_32301::WriteOneTPBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    uint32_t lastStat = 0;
    // The controller has to be idle before the OTP write starts a program operation. A timeout or
    // a failed status read ends the call with nothing written.
    if (fmcsteps::Wait(Bus(), fmcsteps::IdlePoll(kBank0Map, ActiveFMCBase), kOtpBusyReads, lastStat) !=
        PollResult::Done) {
        return 0;
    }
    // Units of 4 bytes split the 512-byte block into at most 128 writes.
    return WriteOtpInUnits(*this, ActiveFMCBase, Bank0(), 4);
}
