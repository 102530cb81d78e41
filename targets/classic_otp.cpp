// OTP writes of the classic-controller series that keep an OTP block in the information area.
#include "targets/classic_series.h"

#include <algorithm>

#include "targets/classic_fmc_access.h"
#include "targets/classic_fmc_regs.h"

using namespace classicfmc;

namespace {

constexpr int32_t kOtpBusyReads = 1001;

}  // namespace

int32_t QZ32MCU_32301::WriteOneTPBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    const uint32_t fmc = ActiveFMCBase;
    const uint32_t stat = fmc + kFmcStat0;
    uint32_t lastStat = 0;
    if (PollWhileBusy(stat, kOtpBusyReads, lastStat) != PollResult::Done) {
        return 0;
    }
    // Flags left by an earlier operation must not decide this one.
    if (!ClearStatusFlags(stat) || !SetBits(fmc + kFmcCtl0, kFmcCtlPg)) {
        return 0;
    }
    const uint32_t length = uint32_t(std::clamp<int32_t>(OneTPSize, 0, int32_t(OneTPBuffer.size())));
    bool written = true;
    for (uint32_t offset = 0; written && offset + 4 <= length; offset += 4) {
        written = qz::targets::WriteMemory(OneTPBase + offset, OneTPBuffer.data() + offset, 4);
    }
    const bool idle = PollWhileBusy(stat, kOtpBusyReads, lastStat) == PollResult::Done;
    ClearBits(fmc + kFmcCtl0, kFmcCtlPg);
    // The chip refuses to turn a programmed bit back to 1 (PGERR) and protected words (WPERR).
    return written && idle && (lastStat & kFmcStatErrors) == 0 ? 1 : 0;
}
