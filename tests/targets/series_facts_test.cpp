// The series table: every class's constructor sets what its row says (the base row is the base
// object), and a row applied over a base class sets its settings and keeps the rest.
#include <gtest/gtest.h>

#include <string>
#include <typeinfo>

#include "targets/class_registry.h"
#include "targets/qz32mcu.h"
#include "targets/series_facts.h"

namespace qz::targets {
namespace {

// The settings `facts` names, as `target` holds them.
void ExpectRowSettings(const QZ32MCU& target, const SeriesFacts& facts) {
    // Settings the row leaves unset are skipped here, so a caller that cares about inherited
    // values has to compare them itself. The trace puts the class name into each failure, since
    // one test runs this for many rows.
    SCOPED_TRACE(facts.className);
    if (facts.bank1Start) {
        EXPECT_EQ(target.Bank1Start, *facts.bank1Start);
    }
    if (facts.bank1PageSize) {
        EXPECT_EQ(target.Bank1PageSize, *facts.bank1PageSize);
    }
    if (facts.uidAddress) {
        EXPECT_EQ(target.UIDAddress, *facts.uidAddress);
    }
    if (facts.wpRegionCount) {
        EXPECT_EQ(target.WPRegionCount, *facts.wpRegionCount);
    }
    if (facts.wpRegionSize) {
        EXPECT_EQ(target.WPRegionSize, *facts.wpRegionSize);
    }
    // A row gives only the size; the image must be resized to match and filled with 0xFF.
    if (facts.optionBytes) {
        EXPECT_EQ(target.OPTBytesSize, *facts.optionBytes);
        EXPECT_EQ(target.OPTBytesImage, std::vector<uint8_t>(size_t(*facts.optionBytes), 0xFF));
    }
    if (facts.otpBase) {
        EXPECT_EQ(target.OneTPBase, *facts.otpBase);
    }
    if (facts.otpSize) {
        EXPECT_EQ(target.OneTPSize, *facts.otpSize);
        // A size alone does not allocate the buffer. It exists only when the row also gives a
        // first word, and is then exactly the OTP size.
        EXPECT_EQ(target.OneTPBuffer.size(), facts.otpBufferFirstWord ? size_t(*facts.otpSize) : 0u);
    }
    // The routine is compared by the data its image refers to. A row that names a routine but no
    // unit width is expected to leave the width at -1, not at the base class's value.
    if (facts.program) {
        EXPECT_EQ(target.ProgramRoutine.Data, FindRoutineImage(*facts.program).Data);
        EXPECT_EQ(target.ProgramUnitBits, facts.programUnitBits.value_or(-1));
    }
    if (facts.blankCheck) {
        EXPECT_EQ(target.BlankCheckRoutine.Data, FindRoutineImage(*facts.blankCheck).Data);
    }
    if (facts.checksum) {
        EXPECT_EQ(target.ChecksumRoutine.Data, FindRoutineImage(*facts.checksum).Data);
    }
    const RoutineFlashSteps& steps = target.ProgramSteps;
    if (facts.runStat) {
        // The count is asserted before the loop uses it as the bound for both offset arrays. A
        // mismatch leaves this helper only; the calling test goes on.
        ASSERT_EQ(steps.statCount, facts.runStat->count);
        for (int32_t i = 0; i < steps.statCount; ++i) {
            EXPECT_EQ(steps.statOffsets[i], facts.runStat->offsets[i]);
        }
        // With no status register to clear, the clear value has no effect and is not compared.
        // Otherwise a row without one means 0.
        if (steps.statCount != 0) {
            EXPECT_EQ(steps.statClear, facts.runStatClear.value_or(0));
        }
    }
    if (facts.runCtl) {
        ASSERT_EQ(steps.ctlCount, facts.runCtl->count);
        for (int32_t i = 0; i < steps.ctlCount; ++i) {
            EXPECT_EQ(steps.ctlOffsets[i], facts.runCtl->offsets[i]);
        }
    }
    if (facts.runPgBit) {
        EXPECT_EQ(steps.pgBit, *facts.runPgBit);
    }
    if (facts.runWatchdog) {
        // Routine means the host leaves the watchdog alone, FeedOnly that it feeds it without
        // preparing it, and Host that it does both. The prepare flag counts only while
        // hostWatchdog is set, hence the combined check on the next line.
        EXPECT_EQ(steps.hostWatchdog, *facts.runWatchdog != RunWatchdog::Routine);
        EXPECT_EQ(steps.hostWatchdog && steps.prepareWatchdogs, *facts.runWatchdog == RunWatchdog::Host);
    }
    if (facts.runClearBeforeRun) {
        EXPECT_EQ(steps.clearStatusBeforeRun, *facts.runClearBeforeRun);
    }
    if (facts.runBulkProbeSleepMs) {
        EXPECT_EQ(steps.bulkProbeBlockSleepMs, *facts.runBulkProbeSleepMs);
    }
    if (facts.runSram) {
        EXPECT_EQ(steps.routineBase, *facts.runSram);
    }
    if (facts.runStart) {
        EXPECT_EQ(steps.startAddress, *facts.runStart);
    }
    if (facts.runHostUnlocks) {
        EXPECT_EQ(steps.unlockFirst, *facts.runHostUnlocks);
    }
    if (facts.runRestartOnce) {
        EXPECT_EQ(steps.restartOnce, *facts.runRestartOnce);
    }
    if (facts.runDiagnose) {
        // The count acts only as an on/off switch here, while both offsets are compared whatever
        // it is.
        EXPECT_EQ(steps.diagnoseFullRing, facts.runDiagnose->count != 0);
        EXPECT_EQ(steps.diagnoseOffsets[0], facts.runDiagnose->offsets[0]);
        EXPECT_EQ(steps.diagnoseOffsets[1], facts.runDiagnose->offsets[1]);
    }
}

// Builds each row's class through the registry and compares the object with the row, so a
// constructor and its row cannot drift apart unnoticed.
TEST(SeriesFacts, EveryRegisteredClassIsBuiltAsItsRowSays) {
    int32_t built = 0;
    for (size_t i = 0; i < kSeriesFactCount; ++i) {
        const SeriesFacts& facts = kSeriesFacts[i];
        const auto target = MCUClassRegistry::Instance().Create(facts.className);
        // A row whose class the registry cannot create is passed over, not failed.
        if (target) {
            ExpectRowSettings(*target, facts);
            ++built;
        }
    }
    // Guards against an empty pass: if the registry created nothing, the loop above would check
    // nothing and still succeed.
    EXPECT_GT(built, 20);
}

// Goes from code to class name and back to the row. Two rows with different class names cannot
// share a code, because the lookup returns one name and the other row would fail.
TEST(SeriesFacts, EverySeriesCodeOfARowSelectsThatRow) {
    for (size_t i = 0; i < kSeriesFactCount; ++i) {
        const SeriesFacts& facts = kSeriesFacts[i];
        for (int32_t c = 0; c < facts.codeCount; ++c) {
            EXPECT_EQ(std::string(MCUClassName(facts.codes[c], 64).GetText()), facts.className);
        }
    }
}

// A classic-controller series that differs from QZ32MCU only in data, as its series.csv row
// would give it: the registry makes a QZ32MCU object with the row's settings.
TEST(SeriesFacts, ADataOnlyRowIsItsBaseClassWithTheRowsSettings) {
    // Value initialisation leaves every optional setting empty, so only those assigned below count
    // as given by the row.
    SeriesFacts facts{};
    facts.className = "QZ32MCU_3299";
    facts.baseClass = "QZ32MCU";
    facts.uidAddress = 0x1FFFF7AC;
    facts.otpBase = 0x1FFF7000;
    facts.otpSize = 512;
    facts.otpBufferFirstWord = 0xFFFFFFFF;
    facts.optionBytes = 32;
    const auto target = MCUClassRegistry::Instance().CreateDataOnly(facts);
    ASSERT_NE(target, nullptr);
    // typeid compares the exact dynamic type, so an object of a derived class would fail here even
    // though it converts to QZ32MCU.
    EXPECT_EQ(typeid(*target), typeid(QZ32MCU));
    // A freshly constructed object supplies the expected values for the settings the row leaves
    // out, which ExpectRowSettings does not look at.
    const QZ32MCU base;
    ExpectRowSettings(*target, facts);
    ASSERT_EQ(target->OneTPBuffer.size(), 512u);
    // The first word fills only bytes 0 to 3, here with 0xFF; byte 4 shows that the rest of the
    // buffer is zero and not a repeat of the word.
    EXPECT_EQ(target->OneTPBuffer[0], 0xFF);
    EXPECT_EQ(target->OneTPBuffer[4], 0x00);
    EXPECT_EQ(target->Bank1Start, base.Bank1Start);
    EXPECT_EQ(target->WPRegionCount, base.WPRegionCount);
    EXPECT_EQ(target->ProgramUnitBits, base.ProgramUnitBits);
    EXPECT_EQ(target->ProgramRoutine.Data, base.ProgramRoutine.Data);

    // The other settings stay valid, so the null result comes from the base class name alone: an
    // unknown base yields no object instead of a plain QZ32MCU.
    facts.baseClass = "QZ32MCU_9999";  // no such class
    EXPECT_EQ(MCUClassRegistry::Instance().CreateDataOnly(facts), nullptr);
}

// A routine-programmed series on a known controller, as its row would give it: the base
// object with the routine and the controller's steps around the run, no code of its own.
TEST(SeriesFacts, ARoutineProgrammedRowCarriesItsControllerSteps) {
    SeriesFacts facts{};
    facts.className = "QZ32MCU_3298";
    facts.baseClass = "QZ32MCU";
    facts.program = RoutineId::Program32305;
    facts.programUnitBits = 64;
    // The count of 1 makes only offset 0x10 count; the second array element is filler.
    facts.runStat = RunOffsets{{0x10, 0}, 1};
    facts.runStatClear = 0x12FB;
    facts.runCtl = RunOffsets{{0x14, 0}, 1};
    // Expected to turn hostWatchdog on and leave the prepare step off.
    facts.runWatchdog = RunWatchdog::FeedOnly;
    facts.runClearBeforeRun = true;
    const auto target = MCUClassRegistry::Instance().CreateDataOnly(facts);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(typeid(*target), typeid(QZ32MCU));
    ExpectRowSettings(*target, facts);
    // The row sets no PG bit, so the helper skipped it. It must still equal the default of a newly
    // made RoutineFlashSteps, which shows that applying the other steps did not disturb it.
    EXPECT_EQ(target->ProgramSteps.pgBit, RoutineFlashSteps{}.pgBit);
}

}  // namespace
}  // namespace qz::targets
