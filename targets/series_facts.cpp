/*
 * Finds a row of the series table by class name or series code and lays it over a target object.
 * An unset field falls back to what the object already holds, so the base class's settings must be
 * in place before a row is applied. The settings for a programming run take the same path through
 * ApplyRunSteps into the target's ProgramSteps.
 */
#include "targets/series_facts.h"

#include <span>
#include <stdexcept>
#include <string>

#include "targets/qz32mcu.h"

namespace qz::targets {

namespace {

std::span<const SeriesFacts> Table() {
    return {kSeriesFacts, kSeriesFactCount};
}

// Both slots are copied whatever the count is; the count tells how many of them matter.
void CopyOffsets(const RunOffsets& from, uint32_t (&offsets)[2], int32_t& count) {
    offsets[0] = from.offsets[0];
    offsets[1] = from.offsets[1];
    count = from.count;
}

void ApplyRunSteps(RoutineFlashSteps& steps, const SeriesFacts& facts) {
    if (facts.runStat) {
        CopyOffsets(*facts.runStat, steps.statOffsets, steps.statCount);
    }
    steps.statClear = facts.runStatClear.value_or(steps.statClear);
    if (facts.runCtl) {
        CopyOffsets(*facts.runCtl, steps.ctlOffsets, steps.ctlCount);
    }
    steps.pgBit = facts.runPgBit.value_or(steps.pgBit);
    // Host gives hostWatchdog and prepareWatchdogs both true, FeedOnly gives true and false,
    // Routine gives false for both.
    if (facts.runWatchdog) {
        steps.hostWatchdog = *facts.runWatchdog != RunWatchdog::Routine;
        steps.prepareWatchdogs = *facts.runWatchdog == RunWatchdog::Host;
    }
    steps.clearStatusBeforeRun = facts.runClearBeforeRun.value_or(steps.clearStatusBeforeRun);
    steps.bulkProbeBlockSleepMs = facts.runBulkProbeSleepMs.value_or(steps.bulkProbeBlockSleepMs);
    steps.routineBase = facts.runSram.value_or(steps.routineBase);
    steps.startAddress = facts.runStart.value_or(steps.startAddress);
    steps.unlockFirst = facts.runHostUnlocks.value_or(steps.unlockFirst);
    steps.restartOnce = facts.runRestartOnce.value_or(steps.restartOnce);
    // A row that is set with count 0 switches the diagnosis off, while an unset one keeps the
    // inherited choice.
    if (facts.runDiagnose) {
        int32_t count = 0;
        CopyOffsets(*facts.runDiagnose, steps.diagnoseOffsets, count);
        steps.diagnoseFullRing = count != 0;
    }
}

}  // namespace

// The answer points into the constant table, so it stays valid and must not be freed.
const SeriesFacts* FindSeriesFacts(std::string_view className) {
    for (const SeriesFacts& facts : Table()) {
        if (className == facts.className) {
            return &facts;
        }
    }
    return nullptr;
}

const SeriesFacts* FindSeriesByCode(int32_t code) {
    for (const SeriesFacts& facts : Table()) {
        // Stops at codeCount, so unused zero slots cannot match a code of 0.
        for (int32_t i = 0; i < facts.codeCount; ++i) {
            if (facts.codes[i] == code) {
                return &facts;
            }
        }
    }
    return nullptr;
}

void ApplySeriesFacts(QZ32MCU& target, const SeriesFacts& facts) {
    target.Bank1Start = facts.bank1Start.value_or(target.Bank1Start);
    target.Bank1PageSize = facts.bank1PageSize.value_or(target.Bank1PageSize);
    target.UIDAddress = facts.uidAddress.value_or(target.UIDAddress);
    target.WPRegionCount = facts.wpRegionCount.value_or(target.WPRegionCount);
    target.WPRegionSize = facts.wpRegionSize.value_or(target.WPRegionSize);
    if (facts.optionBytes) {
        target.SetOPTBytesImage(*facts.optionBytes, 0xFF);
    }
    target.OneTPBase = facts.otpBase.value_or(target.OneTPBase);
    // With a first word the buffer is set anew along with the size; with a size alone only
    // OneTPSize changes. A first word without a size has no effect.
    if (facts.otpSize && facts.otpBufferFirstWord) {
        target.SetOneTPBuffer(*facts.otpSize, *facts.otpBufferFirstWord);
    } else if (facts.otpSize) {
        target.OneTPSize = *facts.otpSize;
    }
    if (facts.program) {
        target.ProgramRoutine = FindRoutineImage(*facts.program);
    }
    target.ProgramUnitBits = facts.programUnitBits.value_or(target.ProgramUnitBits);
    if (facts.blankCheck) {
        target.BlankCheckRoutine = FindRoutineImage(*facts.blankCheck);
    }
    if (facts.checksum) {
        target.ChecksumRoutine = FindRoutineImage(*facts.checksum);
    }
    ApplyRunSteps(target.ProgramSteps, facts);
}

void ApplySeriesFacts(QZ32MCU& target, std::string_view className) {
    const SeriesFacts* facts = FindSeriesFacts(className);
    if (facts == nullptr) {
        // Thrown before the target is touched.
        throw std::logic_error("no series-table row for " + std::string(className));
    }
    ApplySeriesFacts(target, *facts);
}

}  // namespace qz::targets
