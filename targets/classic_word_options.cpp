/*
 * Unlocks the option bytes behind the flash controller's key registers and rewrites the
 * read-protection level in them, sent as words. The rewrite takes a fresh option image before it
 * unlocks and erases, because after the erase that image is what both the new bytes and the
 * recovery from a failed erase are written from.
 */
#include "targets/classic_word_options.h"

#include "targets/classic_fmc_access.h"
#include "targets/classic_fmc_regs.h"
#include "targets/classic_option_steps.h"
#include "targets/target_globals.h"

using namespace classicfmc;

namespace classicoptions {

namespace {

constexpr int32_t kKeyRounds = 101;
constexpr int32_t kOptionPolls = 101;

void WriteKeyPair(uint32_t keyRegister) {
    WriteWord(keyRegister, kFmcUnlockKey1);
    WriteWord(keyRegister, kFmcUnlockKey2);
}

}  // namespace

// Returns 1 only when a read of CTL0 shows the option write-enable bit, since the results of the
// key writes are not judged.
int32_t UnlockOPTBytesAfterFlashKey(QZ32MCU& target) {
    const uint32_t fmc = target.ActiveFMCBase;
    const uint32_t ctlAddress = fmc + kFmcCtl0;
    uint32_t ctl = 0;
    if (!ReadWord(ctlAddress, ctl)) {
        return 0;
    }
    if (ctl & kFmcCtlLk) {
        WriteKeyPair(fmc + kFmcKey0);
        WriteKeyPair(fmc + kFmcObKey);
    }
    // A key written to an unlocked controller is a wrong sequence that locks it until reset, so
    // KEY0 is written only while LK reads set.
    bool unlocked = false;
    for (int32_t round = 0; round < kKeyRounds && !unlocked; ++round) {
        unlocked = ReadWord(ctlAddress, ctl) && !(ctl & kFmcCtlLk);
        if (!unlocked) {
            WriteKeyPair(fmc + kFmcKey0);
        }
    }
    if (!unlocked) {
        return 0;
    }
    for (int32_t read = 0; read < kKeyRounds; ++read) {
        if (ReadWord(ctlAddress, ctl) && (ctl & kFmcCtlObWen)) {
            return 1;
        }
        WriteKeyPair(fmc + kFmcObKey);
    }
    return 0;
}

int32_t RewriteReadProtectAsWords(QZ32MCU& target, int32_t level, WordRewriteRule rule) {
    if (!ReadFreshOptionImage(target)) {
        return 0;
    }
    if (!target.UnlockOPTBytes()) {
        return 0;
    }
    if (!EraseOptionBytes(target, kOptionPolls, rule.eraseMustEnd)) {
        RestoreOptionImage(target, ImageWidth::Words);
        ShowMessageText(kSetFailed);
        return 0;
    }
    ApplyReadProtectLevel(target, level);
    // A user byte of 0xFF is stored with its complement 0x00 behind it; the size check keeps a
    // shorter image from being indexed past its end.
    if (rule.userByteToFactory && target.OPTBytesImage.size() >= 4) {
        target.OPTBytesImage[2] = 0xFF;
        target.OPTBytesImage[3] = 0x00;
    }
    ProgramOptionImage(target, ImageWidth::Words);
    uint32_t stat = 0;
    const PollResult poll = PollWhileBusy(target.ActiveFMCBase + kFmcStat0, kOptionPolls, stat);
    // The programming bit is cleared before the poll is judged, so the timeout and error paths
    // clear it too.
    ClearBits(target.ActiveFMCBase + kFmcCtl0, kFmcCtlObPg);
    if (poll != PollResult::Done || (stat & kFmcStatErrors)) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    return FinishOptionWrite(target);
}

}  // namespace classicoptions
