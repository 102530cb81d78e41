/*
 * Turns single-word probe accesses into the steps that flash and option operations are built from:
 * unlocking, clearing flags, changing control bits and polling BUSY. Callers pass full register
 * addresses, adding the offsets from Bank0 or Bank1 to the controller base.
 */
#include "targets/classic_fmc_access.h"

#include "targets/classic_fmc_regs.h"
#include "targets/target_globals.h"

namespace classicfmc {

namespace {
constexpr int32_t kUnlockRounds = 100;
}  // namespace

const BankRegisters& Bank0() {
    static const BankRegisters bank{kFmcKey0, kFmcStat0, kFmcCtl0, kFmcAddr0, 33};
    return bank;
}

const BankRegisters& Bank1() {
    static const BankRegisters bank{kFmcKey1, kFmcStat1, kFmcCtl1, kFmcAddr1, 47};
    return bank;
}

bool SetBits(uint32_t address, uint32_t bits) {
    return ModifyTargetWord(address, 0, bits) == 1;
}

bool ClearBits(uint32_t address, uint32_t bits) {
    return ModifyTargetWord(address, bits, 0) == 1;
}

// Sends the keys for up to 100 rounds while LK reads as set; a register that is already open gets
// no keys. The loop also stops on a failed read, so the closing read alone decides the result,
// including for the last round's keys.
int32_t UnlockWhileLocked(uint32_t ctl, const std::function<void()>& writeKeys) {
    for (int32_t round = 0; round < kUnlockRounds; ++round) {
        uint32_t value = 0;
        if (!ReadWord(ctl, value) || (value & kFmcCtlLk) == 0) {
            break;
        }
        writeKeys();
    }
    uint32_t value = 0;
    return ReadWord(ctl, value) && (value & kFmcCtlLk) == 0 ? 1 : 0;
}

bool ClearStatusFlags(uint32_t statAddress) {
    return WriteWord(statAddress, kFmcStatFlags);
}

PollResult PollWhileBusy(uint32_t statAddress, int32_t maxReads, uint32_t& lastStat) {
    // With maxReads of 0 the result is TimedOut and lastStat stays 0.
    lastStat = 0;
    for (int32_t i = 0; i < maxReads; ++i) {
        if (!ReadWord(statAddress, lastStat)) {
            return PollResult::ReadFailed;
        }
        if (!(lastStat & kFmcStatBusy)) {
            return PollResult::Done;
        }
    }
    return PollResult::TimedOut;
}

bool WordReadsProgrammed(uint32_t address) {
    uint32_t word = 0;
    // Address 0x08000006 checks the word at 0x08000004. A failed read also gives false, so false
    // does not prove the word is erased.
    return ReadWord(address & ~3u, word) && word != 0xFFFFFFFF;
}

}  // namespace classicfmc
