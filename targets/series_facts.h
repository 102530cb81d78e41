// The series table (chipdb/series.csv, generated into kSeriesFacts): per target class, the
// settings its constructor applies over its base class's, the series codes that select it, and,
// for a series without a class of its own, the class its objects are made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "targets/routine_images.h"

class QZ32MCU;

namespace qz::targets {

// Up to two flash-controller registers of a programming run (offsets from ActiveFMCBase).
struct RunOffsets {
    uint32_t offsets[2];
    int32_t count;
};

// Who minds the watchdogs during a programming run: the host stops and arms them first and
// reloads the independent one while it waits; the host only reloads it; or the routine itself.
enum class RunWatchdog : uint8_t { Host, FeedOnly, Routine };

// An unset field keeps what the base class set.
struct SeriesFacts {
    const char* className;
    const char* baseClass;  // nullptr: a class of its own
    int32_t codes[4];
    int32_t codeCount;
    int32_t coreKind;  // 0 Arm, 1 RISC-V, 2 the second RISC-V kind
    std::optional<uint32_t> bank1Start;
    std::optional<uint32_t> bank1PageSize;
    std::optional<uint32_t> uidAddress;
    std::optional<int32_t> wpRegionCount;
    std::optional<uint32_t> wpRegionSize;
    std::optional<int32_t> optionBytes;  // an option image of this many 0xFF bytes
    std::optional<uint32_t> otpBase;
    std::optional<int32_t> otpSize;
    std::optional<uint32_t> otpBufferFirstWord;  // a new OneTPBuffer of otpSize bytes
    std::optional<RoutineId> program;
    std::optional<int32_t> programUnitBits;
    std::optional<RoutineId> blankCheck;
    std::optional<RoutineId> checksum;
    // The controller steps around ProgramBySRAM's run (RoutineFlashSteps).
    std::optional<RunOffsets> runStat;  // cleared before the data streams
    std::optional<uint32_t> runStatClear;
    std::optional<RunOffsets> runCtl;  // PG cleared at the end
    std::optional<uint32_t> runPgBit;
    std::optional<RunWatchdog> runWatchdog;
    std::optional<bool> runClearBeforeRun;
    std::optional<uint32_t> runBulkProbeSleepMs;
    std::optional<uint32_t> runSram;     // where the image, mailbox and ring go
    std::optional<uint32_t> runStart;    // loaded and started here, MSP left as it is
    std::optional<bool> runHostUnlocks;  // false: the routine opens the controller itself
    std::optional<bool> runRestartOnce;
    std::optional<RunOffsets> runDiagnose;  // read while the ring stays full
};

extern const SeriesFacts kSeriesFacts[];
extern const size_t kSeriesFactCount;

const SeriesFacts* FindSeriesFacts(std::string_view className);
// The row whose series codes hold `code`, or none.
const SeriesFacts* FindSeriesByCode(int32_t code);

// Applies the row's settings to the object (its constructor's settings over its base class's).
void ApplySeriesFacts(QZ32MCU& target, const SeriesFacts& facts);
// The same for the row of `className`, which must be in the table.
void ApplySeriesFacts(QZ32MCU& target, std::string_view className);

}  // namespace qz::targets
