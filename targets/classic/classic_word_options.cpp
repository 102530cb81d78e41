/*
 * Changes read protection on series whose option image is written as words, and offers one way to
 * unlock the option bytes. The rewrite starts from the chip's own bytes, unlocks through the
 * target's virtual UnlockOPTBytes, erases, edits the image and programs it. A failed read, unlock,
 * erase or programming wait ends it with 0 before the closing reset and compare.
 */
#include "targets/classic/classic_word_options.h"

#include "targets/classic/classic_fmc_access.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/classic/classic_option_steps.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;

namespace qz::targets::classicoptions {

namespace {

constexpr int32_t kKeyRounds = 101;
constexpr int32_t kOptionPolls = 101;

}  // namespace

int32_t UnlockOPTBytesAfterFlashKey(QZ32MCU& target) {
    TargetBus& bus = target.Bus();
    const uint32_t fmc = target.ActiveFMCBase;
    const uint32_t ctlAddress = fmc + kFmcCtl0;
    uint32_t ctl = 0;
    if (!bus.ReadWord(ctlAddress, ctl)) {
        return 0;
    }
    if (ctl & kFmcCtlLk) {
        fmcsteps::WriteKeyPair(bus, fmc + kFmcKey0, fmcsteps::kFlashKeys);
        fmcsteps::WriteKeyPair(bus, fmc + kFmcObKey, fmcsteps::kFlashKeys);
    }
    // Keys go only to a controller read as locked (see OpenWithKeys).
    return fmcsteps::OpenWithKeys(bus, LockBitUnlock(ctlAddress, fmc + kFmcKey0, kKeyRounds, kKeyRounds)) &&
                   fmcsteps::OpenWithKeys(
                       bus, OptionEnableUnlock(ctlAddress, fmc + kFmcObKey, kKeyRounds, kKeyRounds))
               ? 1
               : 0;
}

int32_t RewriteReadProtectAsWords(QZ32MCU& target, int32_t level, WordRewriteRule rule) {
    if (!ReadFreshOptionImage(target)) {
        return 0;
    }
    if (!target.UnlockOPTBytes()) {
        return 0;
    }
    // The image still holds the chip's own bytes here, so a failed erase puts back the old
    // protection level, not the requested one.
    if (!EraseOptionBytes(target, kOptionPolls, rule.eraseMustEnd)) {
        RestoreOptionImage(target, ImageWidth::Words);
        ShowMessageText(kSetFailed);
        return 0;
    }
    ApplyReadProtectLevel(target, level);
    // Bytes 2 and 3 are a value and its complement, so they change together: 0xFF goes with 0x00.
    if (rule.userByteToFactory && target.OPTBytesImage.size() >= 4) {
        target.OPTBytesImage[2] = 0xFF;
        target.OPTBytesImage[3] = 0x00;
    }
    ProgramOptionImage(target, ImageWidth::Words);
    uint32_t stat = 0;
    const PollResult poll =
        fmcsteps::Wait(target.Bus(), fmcsteps::IdlePoll(kBank0Map, target.ActiveFMCBase), kOptionPolls, stat);
    // Cleared before the result is judged, so that the failure return below passes through it too.
    target.Bus().ClearBits(target.ActiveFMCBase + kFmcCtl0, kFmcCtlObPg);
    if (poll != PollResult::Done || (stat & kFmcStatErrors)) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    return FinishOptionWrite(target);
}

}  // namespace qz::targets::classicoptions
