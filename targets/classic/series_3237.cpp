// Series 3237: the option-byte operations of the 3235 family, a one-bank unlock, and the OTP
// block written in double words through bank 0.
#include <algorithm>

#include "targets/classic/classic_fmc_access.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/classic/classic_series.h"
#include "targets/classic/classic_word_options.h"
#include "targets/classic/series_otp_write.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;
using namespace qz::targets::classicoptions;

int32_t QZ32MCU_3237::UnlockOPTBytes() {
    return UnlockOPTBytesAfterFlashKey(*this);
}

int32_t QZ32MCU_3237::ConfigReadProtect(int32_t level) {
    return RewriteReadProtectAsWords(*this, level, {.eraseMustEnd = true, .userByteToFactory = false});
}

int32_t QZ32MCU_3237::UnlockFlash() {
    // One key pair at most: this series has one bank to open.
    return fmcsteps::OpenWithKeys(Bus(),
                                  LockBitUnlock(ActiveFMCBase + kFmcCtl0, ActiveFMCBase + kFmcKey0, 2, 1))
               ? 1
               : 0;
}

int32_t QZ32MCU_3237::WriteOneTPBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    return WriteOtpInUnits(*this, ActiveFMCBase, Bank0(), kOtpDoubleWord);
}
