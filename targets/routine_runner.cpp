// The target routine runner: loads a routine image into SRAM, starts it on the target core and
// talks to it through the mailbox; program data streams through the ring buffer.
#include <algorithm>
#include <optional>
#include <vector>

#include "platform/sleep.h"
#include "targets/arm_debug_regs.h"
#include "targets/probe_access.h"
#include "targets/qz32mcu.h"
#include "targets/routine_mailbox_layout.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr int kStatusReadTries = 10;
// Failed reads in a row that end a wait at once: the probe or the link is gone, and polling on
// would only wait out a bound that grows with the range.
constexpr int kFailedReadsInARow = 10;
constexpr int kCheckPollExtra = 100;
constexpr uint32_t kCheckPollSleepMs = 10;
constexpr uint32_t kRingFullSleepMs = 5;
constexpr uint32_t kFinalPollSleepMs = 1;
// Polls without progress in a programming wait (ring full, or the last units in the ring): the
// routine has at most one ring of units to program, so the bound does not grow with the length.
constexpr int64_t kProgramIdlePolls = 1000;
constexpr uint32_t kPrimaskSet = 1;
constexpr uint32_t kPrimaskClear = 0;

uint32_t ImageWord(const RoutineImage& image, int index) {
    const uint8_t* p = image.Data + 4 * index;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void SetPrimask(uint32_t value) {
    WriteWord(kDcrdr, value);
    WriteWord(kDcrsr, kDcrsrWriteSpecial);
}

// Runs the list through the probe library's bus, passing over a failed access before
// `passBefore` and a failed feed at `feedAt` (the single calls' results that were never looked
// at); answers the index of the first other failure, or list.size().
size_t RunPassing(std::vector<BusAccess>& list, size_t passBefore, size_t feedAt) {
    size_t from = 0;
    for (;;) {
        const size_t failed = from + ProbeBus().RunAccesses(std::span<BusAccess>(list).subspan(from));
        if (failed >= list.size() || (failed >= passBefore && failed != feedAt)) {
            return failed;
        }
        from = failed + 1;
    }
}

constexpr size_t kNoFeed = SIZE_MAX;

// Counts the failed reads of a wait that come one after another.
class FailedReadRun {
public:
    // Notes one read; true when the run of failures has reached its end.
    bool Note(bool readOk) {
        run_ = readOk ? 0 : run_ + 1;
        return run_ >= kFailedReadsInARow;
    }

private:
    int run_ = 0;
};

}  // namespace

// Start steps shared by the three runs, up to the mailbox set-up: watchdogs, halt, register
// image, image load, mailbox cleared with start and count. Returns false with its text shown.
static bool PrepareRoutine(QZ32MCU& target, const RoutineImage& image, bool resetFirst, uint32_t start,
                           uint32_t count, uint32_t sram, bool hostWatchdog = true,
                           uint32_t startAddress = 0) {
    if (hostWatchdog) {
        target.StopWindowWatchdog();
        target.ArmFreeWatchdog();
    }
    const int32_t halted = resetFirst ? target.ResetAndHaltCPU() : target.HaltCPU();
    if (halted == 0) {
        return Fail("Halt CPU failed!");
    }
    if (target.ReadCoreRegisters() == 0) {
        return Fail("Getting ARM core register failed!");
    }
    if (image.IsEmpty() || image.Length < 8) {
        return Fail("Loading routine failed!");
    }
    const uint32_t loadAddress = startAddress != 0 ? startAddress : sram;
    if (startAddress != 0) {
        target.CoreRegisterImage[kRegPc] = startAddress;
    } else {
        target.CoreRegisterImage[kImageMsp] = ImageWord(image, 0);
        target.CoreRegisterImage[kRegPc] = ImageWord(image, 1);
    }
    // Thumb state on every start: a halted core keeps the xPSR of its reset, and a reset vector
    // without bit 0 (a blank or zero-filled image) leaves T clear, where no routine can run.
    target.CoreRegisterImage[kImageXpsr] |= kXpsrThumb;
    if (!WriteMemory(loadAddress, image.Data, image.Length)) {
        return Fail("Loading routine failed!");
    }
    // Status, command and pointers cleared before start and count, in one block in that order.
    const uint32_t mailbox[kMailboxWords] = {kStatusRunning, 0, count, start, 0, 0};
    if (!WriteMemory(MailboxAddress(sram, 0), reinterpret_cast<const uint8_t*>(mailbox), sizeof(mailbox))) {
        return Fail("Loading routine failed!");
    }
    return true;
}

// Polls the status word of a check routine until it is not 0, at most count + 100 times; a run
// of failed reads or a stop request ends it at once (false).
static bool PollCheckRoutine(QZ32MCU& target, uint32_t sram, uint32_t count, bool feedThroughKey,
                             uint32_t& status) {
    const uint32_t statusAddress = MailboxAddress(sram, kStatusWord);
    int64_t limit = int64_t(count) + kCheckPollExtra;
    FailedReadRun failedReads;
    status = 0;
    bool readOk = ReadWord(statusAddress, status);
    while (status == 0) {
        if (--limit <= 0 || failedReads.Note(readOk) || StopRequested) {
            status = 0;
            return false;
        }
        if (feedThroughKey) {
            WriteWord(target.ActiveFWDGTBase, 0xAAAA);
        } else {
            target.FeedFreeWatchdog();
        }
        qz::platform::SleepMs(kCheckPollSleepMs);
        status = 0;
        readOk = ReadWord(statusAddress, status);
    }
    return true;
}

// A check routine made ready: the words it checks and the SRAM base of its mailbox.
struct PreparedCheck {
    uint32_t count;
    uint32_t sram;
};

// The start of both check routines: progress over `length`, the range widened to whole words and
// the routine prepared for them where `steps` says. Nothing when preparing failed (text shown).
static std::optional<PreparedCheck> PrepareCheckRoutine(QZ32MCU& target, const RoutineImage& image,
                                                        uint32_t address, uint32_t length,
                                                        const CheckRoutineSteps& steps) {
    const uint32_t sram = steps.routineBase != 0 ? steps.routineBase : target.SRAMBase;
    target.StartProgress(length);
    const uint32_t misalign = address % 4;
    address -= misalign;
    length += misalign;
    length = (length + 3) & ~3u;
    const uint32_t count = length / 4;
    if (!PrepareRoutine(target, image, steps.resetFirst, address, count, sram, true, steps.startAddress)) {
        return std::nullopt;
    }
    return PreparedCheck{count, sram};
}

int32_t QZ32MCU::BlankCheck(uint32_t address, uint32_t length, uint32_t& result) {
    return RunBlankCheck(address, length, result, CheckRoutineSteps{});
}

int32_t QZ32MCU::RunBlankCheck(uint32_t address, uint32_t length, uint32_t& result,
                               const CheckRoutineSteps& steps) {
    const std::optional<PreparedCheck> prepared =
        PrepareCheckRoutine(*this, BlankCheckRoutine, address, length, steps);
    if (!prepared) {
        return 0;
    }
    const uint32_t count = prepared->count;
    const uint32_t sram = prepared->sram;
    int32_t ok = 0;
    if (WriteCoreRegisters() == 0) {
        Fail("Setting ARM core register failed!");
    } else {
        SetPrimask(kPrimaskSet);  // interrupts masked while the routine runs
        if (RunCPU() == 0) {
            Fail("Run CPU failed!");
        } else {
            WriteWord(MailboxAddress(sram, kCommandWord), BlankCheckCommand);
            uint32_t status = 0;
            if (PollCheckRoutine(*this, sram, count, true, status)) {
                ReadWord(MailboxAddress(sram, kResultWord), result);
            } else {
                Fail("Blank check timeout!");
                result = 0;
            }
            FinishProgress();
            ok = status == kStatusDone ? 1 : 0;
        }
    }
    SetPrimask(kPrimaskClear);
    return ok;
}

int32_t QZ32MCU::MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) {
    return RunMemoryCheck(address, length, checksum, CheckRoutineSteps{});
}

int32_t QZ32MCU::RunMemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum,
                                const CheckRoutineSteps& steps) {
    const std::optional<PreparedCheck> prepared =
        PrepareCheckRoutine(*this, ChecksumRoutine, address, length, steps);
    if (!prepared) {
        return 0;
    }
    const uint32_t count = prepared->count;
    const uint32_t sram = prepared->sram;
    if (WriteCoreRegisters() == 0) {
        return Fail("Setting ARM core register failed!");
    }
    if (RunCPU() == 0) {
        return Fail("Run CPU failed!");
    }
    WriteWord(MailboxAddress(sram, kCommandWord), kCommandProgramOrChecksum);
    uint32_t status = 0;
    int32_t ok = 0;
    if (!PollCheckRoutine(*this, sram, count, false, status)) {
        Fail("Memory check timeout!");
        checksum = 0;
    } else if (status == kStatusDone) {
        uint32_t sum = 0;
        if (ReadWord(MailboxAddress(sram, kResultWord), sum)) {
            ok = sum == checksum ? 1 : 0;
            checksum = sum;
        }
    }
    FinishProgress();
    return ok;
}

int32_t QZ32MCU::ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) {
    return RunProgramRoutine(data, length, address, ProgramUnitBits);
}

namespace {

// The host's side of the ring buffer while the programming routine runs.
class RingWriter {
public:
    RingWriter(QZ32MCU& target, uint32_t sram, uint32_t unit, int64_t pollLimit,
               const RoutineFlashSteps& steps)
        : target_(target),
          sram_(sram),
          unit_(unit),
          pollLimit_(pollLimit),
          feed_(steps.hostWatchdog),
          steps_(steps),
          blockSleepMs_(ProbeUSBType == 1 ? steps.bulkProbeBlockSleepMs : 0),
          ring_(sram + kRingOffset),
          ringEnd_(sram + kRingEndOffset),
          hostAddress_(ring_),
          w_(ring_) {}

    enum class Outcome { Done, Failed };

    // `setup` runs in front of the first step, each access whether the one before it failed or not.
    Outcome Stream(const uint8_t* data, uint32_t length, std::vector<BusAccess> setup);
    // After the last byte: waits for the routine's final status.
    Outcome Finish();

private:
    // What a ring step starts with: the status and the ring pointers.
    struct StepStart {
        bool statusRead = false;
        uint32_t status = 0;
        uint32_t pointers[2] = {};         // W, R
        std::optional<bool> pointersRead;  // nothing when not tried
    };
    // Where the start's accesses lie in a list.
    struct StartPlace {
        size_t feed = kNoFeed;
        size_t status = 0;
    };

    bool ReadStatus(uint32_t& status);
    // The first accesses of a ring step: the feed, the status read and the ring pointers read,
    // behind `front` in one access list where the feed is the key write alone. A failure in
    // `front` and a failed feed are passed over, a failed status read tried again as ReadStatus
    // does. False when the status could not be read.
    bool StartStep(StepStart& start, std::vector<BusAccess> front = {});
    // Appends the start's accesses (the pointers read into `start`).
    StartPlace AppendStart(std::vector<BusAccess>& list, StepStart& start) const;
    // Fills `start` from the list that ran up to `failed`.
    void FinishStart(const std::vector<BusAccess>& list, size_t failed, const StartPlace& at,
                     StepStart& start);
    // The status check after the write pointer update with the next step's start behind it.
    // Answers false after a failed check read (the next step then starts on its own); else
    // `checked` holds the status read and, unless it is the error status, `start` the next
    // step's start.
    bool CheckAndStart(uint32_t& checked, StepStart& start);
    // A poll: the feed and the status read, in one list where the feed is the key write alone.
    bool FeedAndReadStatus(uint32_t& status);
    void Diagnose(const char* text);
    void LookAtFullRing();
    void Feed() {
        if (feed_) {
            target_.FeedFreeWatchdog();
        }
    }

    QZ32MCU& target_;
    uint32_t sram_;
    uint32_t unit_;
    int64_t pollLimit_;
    bool feed_;
    const RoutineFlashSteps& steps_;
    uint32_t blockSleepMs_;
    uint32_t ring_;
    uint32_t ringEnd_;
    uint32_t hostAddress_;
    uint32_t w_;
};

bool RingWriter::ReadStatus(uint32_t& status) {
    const uint32_t address = MailboxAddress(sram_, kStatusWord);
    for (int i = 0; i < kStatusReadTries; ++i) {
        if (ReadWord(address, status)) {
            return true;
        }
        Feed();
    }
    return false;
}

RingWriter::StartPlace RingWriter::AppendStart(std::vector<BusAccess>& list, StepStart& start) const {
    StartPlace at;
    if (feed_) {
        at.feed = list.size();
        list.push_back(target_.FreeWatchdogFeed());
    }
    at.status = list.size();
    list.push_back({BusAccess::Kind::ReadWord, MailboxAddress(sram_, kStatusWord), 0});
    list.push_back({BusAccess::Kind::ReadBlock, MailboxAddress(sram_, kResultWord), 0,
                    reinterpret_cast<uint8_t*>(start.pointers), sizeof(start.pointers)});
    return at;
}

void RingWriter::FinishStart(const std::vector<BusAccess>& list, size_t failed, const StartPlace& at,
                             StepStart& start) {
    start.status = list[at.status].value;
    if (failed == at.status) {
        Feed();  // the rest of ReadStatus: a feed after each failed read
        for (int i = 1; i < kStatusReadTries; ++i) {
            if (ReadWord(MailboxAddress(sram_, kStatusWord), start.status)) {
                start.statusRead = true;
                return;
            }
            Feed();
        }
        return;
    }
    start.statusRead = true;
    start.pointersRead = failed == list.size();
}

bool RingWriter::StartStep(StepStart& start, std::vector<BusAccess> front) {
    start = StepStart{};
    if (!target_.FeedIsKeyWrite()) {
        RunPassing(front, front.size(), kNoFeed);
        Feed();
        start.statusRead = ReadStatus(start.status);
        return start.statusRead;
    }
    const size_t passBefore = front.size();
    const StartPlace at = AppendStart(front, start);
    FinishStart(front, RunPassing(front, passBefore, at.feed), at, start);
    return start.statusRead;
}

bool RingWriter::CheckAndStart(uint32_t& checked, StepStart& start) {
    start = StepStart{};
    std::vector<BusAccess> list{{BusAccess::Kind::ReadWord, MailboxAddress(sram_, kStatusWord), 0}};
    const StartPlace at = AppendStart(list, start);
    const size_t failed = RunPassing(list, 0, at.feed);
    if (failed == 0) {
        return false;
    }
    checked = list[0].value;
    if (checked != kStatusError) {  // on an error the step's own path follows, no retries first
        FinishStart(list, failed, at, start);
    }
    return true;
}

bool RingWriter::FeedAndReadStatus(uint32_t& status) {
    if (!target_.FeedIsKeyWrite()) {
        Feed();
        return ReadWord(MailboxAddress(sram_, kStatusWord), status);
    }
    std::vector<BusAccess> list;
    size_t feedAt = kNoFeed;
    if (feed_) {
        feedAt = list.size();
        list.push_back(target_.FreeWatchdogFeed());
    }
    list.push_back({BusAccess::Kind::ReadWord, MailboxAddress(sram_, kStatusWord), 0});
    const bool readOk = RunPassing(list, 0, feedAt) == list.size();
    status = list.back().value;
    return readOk;
}

void RingWriter::Diagnose(const char* text) {
    target_.HaltCPU();
    target_.ReadCoreRegisters();
    uint32_t words[3] = {};
    ReadMemory(MailboxAddress(sram_, kCountWord), reinterpret_cast<uint8_t*>(&words[0]), 4);
    ReadMemory(MailboxAddress(sram_, kResultWord), reinterpret_cast<uint8_t*>(&words[1]), 8);
    Fail(text);
}

// A ring that stays full: the core halted and looked at (registers, mailbox, the controller's
// status and control), then let run again before the next poll.
void RingWriter::LookAtFullRing() {
    target_.HaltCPU();
    target_.ReadCoreRegisters();
    uint32_t words[3] = {};
    ReadMemory(MailboxAddress(sram_, kCountWord), reinterpret_cast<uint8_t*>(&words[0]), 4);
    ReadMemory(MailboxAddress(sram_, kResultWord), reinterpret_cast<uint8_t*>(&words[1]), 8);
    for (const uint32_t offset : steps_.diagnoseOffsets) {
        uint32_t value = 0;
        ReadWord(target_.ActiveFMCBase + offset, value);
    }
    target_.RunCPU();
}

RingWriter::Outcome RingWriter::Stream(const uint8_t* data, uint32_t length, std::vector<BusAccess> setup) {
    uint32_t remaining = length;
    if (remaining == 0) {
        RunPassing(setup, setup.size(), kNoFeed);
    }
    int64_t idlePolls = 0;
    std::vector<uint8_t> chunk;
    StepStart start;
    bool started = false;  // `start` ran behind the last step's status check
    while (remaining > 0) {
        if (StopRequested) {
            Fail("programming data failed!");
            return Outcome::Failed;
        }
        if (started ? !start.statusRead : !StartStep(start, std::move(setup))) {
            return Outcome::Failed;
        }
        setup.clear();
        started = false;
        if (start.status == kStatusError) {
            Diagnose("programming data failed!");
            return Outcome::Failed;
        }
        uint32_t* const pointers = start.pointers;
        const bool havePointers = start.pointersRead ? *start.pointersRead
                                                     : ReadMemory(MailboxAddress(sram_, kResultWord),
                                                                  reinterpret_cast<uint8_t*>(pointers), 8);
        if (!havePointers) {
            return Outcome::Failed;
        }
        const uint32_t r = pointers[1];
        const uint32_t w = pointers[0];
        if (r < ring_ || r >= ringEnd_) {
            Diagnose("programming address data failed!");
            return Outcome::Failed;
        }
        int64_t free = 0;
        if (r > w) {
            free = int64_t(r) - w - unit_;
        } else if (r == ring_) {
            free = int64_t(ringEnd_) - w - unit_;
        } else {
            free = int64_t(ringEnd_) - w;
        }
        free -= free % unit_;
        if (free <= 0) {
            // Full: the routine has not taken a unit yet.
            if (++idlePolls > pollLimit_) {
                Fail("programming timeout!");
                return Outcome::Failed;
            }
            qz::platform::SleepMs(kRingFullSleepMs);
            if (steps_.diagnoseFullRing) {
                LookAtFullRing();
            }
            continue;
        }
        idlePolls = 0;
        uint32_t taken = 0;
        uint32_t advance = 0;
        const uint32_t padding = (unit_ - remaining % unit_) % unit_;
        if (free > int64_t(remaining) && int64_t(remaining) + padding <= free) {
            qz::platform::SleepMs(kRingFullSleepMs);
            taken = remaining;
            advance = remaining + padding;
        } else {
            taken = uint32_t(std::min<int64_t>(free, remaining));
            taken -= taken % unit_;
            advance = taken;
        }
        chunk.assign(data, data + taken);
        chunk.resize(advance, 0xFF);
        uint32_t nextW = w + advance;
        uint32_t nextHostAddress = hostAddress_ + advance;
        if (nextW >= ringEnd_) {
            nextW = ring_;
            nextHostAddress = ring_;
        }
        // The data and the write pointer update: the update rides in the data's last packet.
        BusAccess write[] = {{BusAccess::Kind::WriteBlock, hostAddress_, 0, chunk.data(), advance},
                             {BusAccess::Kind::WriteWord, MailboxAddress(sram_, kResultWord), nextW}};
        if (ProbeBus().RunAccesses(write) < std::size(write)) {
            Fail("programming data failed!");
            return Outcome::Failed;
        }
        remaining -= taken;
        data += taken;
        w_ = nextW;
        hostAddress_ = nextHostAddress;
        target_.AddProgress(taken);
        if (blockSleepMs_ != 0) {
            qz::platform::SleepMs(blockSleepMs_);
        }
        // The status check, in a packet after the update's: the routine runs between them. With
        // more to send the next step's start rides behind the check (its reads change nothing and
        // its feed only reloads the watchdog, so on an error status they have done no harm).
        uint32_t status = 0;
        if (remaining > 0 && target_.FeedIsKeyWrite()) {
            started = CheckAndStart(status, start);
        } else if (!ReadWord(MailboxAddress(sram_, kStatusWord), status)) {
            status = 0;
        }
        if (status == kStatusError) {
            Diagnose("programming!");
            return Outcome::Failed;
        }
    }
    return Outcome::Done;
}

RingWriter::Outcome RingWriter::Finish() {
    FailedReadRun failedReads;
    for (int64_t poll = 0; poll < pollLimit_; ++poll) {
        if (StopRequested) {
            Fail("programming data failed!");
            return Outcome::Failed;
        }
        uint32_t status = 0;
        const bool readOk = FeedAndReadStatus(status);
        if (readOk && status != kStatusRunning) {
            if (status == kStatusDone) {
                return Outcome::Done;
            }
            Fail("programming data failed!");
            return Outcome::Failed;
        }
        if (failedReads.Note(readOk)) {
            return Outcome::Failed;  // as a failed status read while streaming: no text
        }
        qz::platform::SleepMs(kFinalPollSleepMs);
    }
    Fail("programming timeout!");
    return Outcome::Failed;
}

}  // namespace

int32_t QZ32MCU::RunProgramRoutine(const uint8_t* data, uint32_t length, uint32_t address, int32_t unitBits,
                                   const RoutineFlashSteps& steps) {
    const uint32_t unit = unitBits >= 8 ? uint32_t(unitBits) / 8 : 0;
    StartProgress(int64_t(length) + 1);
    if (unit == 0 || kRingBytes % unit != 0 || (data == nullptr && length != 0)) {
        return Fail("Loading routine failed!");
    }
    const uint32_t units = (length + unit - 1) / unit;
    const uint32_t sram = steps.routineBase != 0 ? steps.routineBase : SRAMBase;
    if (!PrepareRoutine(*this, ProgramRoutine, false, address, units, sram,
                        steps.hostWatchdog && steps.prepareWatchdogs, steps.startAddress)) {
        return 0;
    }
    if (WriteCoreRegisters() == 0) {
        return Fail("Setting ARM core register failed!");
    }
    const auto clearStatus = [this, &steps] {
        for (int32_t i = 0; i < std::min(steps.statCount, 2); ++i) {
            WriteWord(ActiveFMCBase + steps.statOffsets[i], steps.statClear);
        }
    };
    if (steps.clearStatusBeforeRun) {
        clearStatus();
    }
    int32_t result = 0;
    bool running = RunCPU() != 0;
    if (running && steps.restartOnce) {
        // Seen running once, then started again.
        if (HaltCPU() == 0) {
            return Fail("Halt CPU failed!");
        }
        if (ReadCoreRegisters() == 0) {
            return Fail("Getting ARM core register failed!");
        }
        running = RunCPU() != 0;
    }
    if (!running) {
        Fail("Run CPU failed!");
    } else {
        if (steps.unlockFirst) {
            UnlockFlash();
        }
        // The mailbox set-up rides in front of the first step's start.
        const uint32_t ring = sram + kRingOffset;
        std::vector<BusAccess> setup{
            {BusAccess::Kind::WriteWord, MailboxAddress(sram, kReadPointerWord), ring},
            {BusAccess::Kind::WriteWord, MailboxAddress(sram, kResultWord), ring},
            {BusAccess::Kind::WriteWord, MailboxAddress(sram, kCommandWord), kCommandProgramOrChecksum},
        };
        if (!steps.clearStatusBeforeRun) {
            for (int32_t i = 0; i < std::min(steps.statCount, 2); ++i) {
                setup.push_back(
                    {BusAccess::Kind::WriteWord, ActiveFMCBase + steps.statOffsets[i], steps.statClear});
            }
        }

        RingWriter writer(*this, sram, unit, kProgramIdlePolls, steps);
        if (writer.Stream(data, length, std::move(setup)) == RingWriter::Outcome::Done &&
            writer.Finish() == RingWriter::Outcome::Done) {
            result = 1;
        }
    }
    HaltCPU();
    // PG cleared in each control word, stopping at the first that cannot be read; the next word's
    // read rides behind each write.
    const int32_t ctls = std::min(steps.ctlCount, 2);
    uint32_t ctl = 0;
    bool ctlRead = ctls > 0 && ReadWord(ActiveFMCBase + steps.ctlOffsets[0], ctl);
    for (int32_t i = 0; ctlRead && i < ctls; ++i) {
        std::vector<BusAccess> list{
            {BusAccess::Kind::WriteWord, ActiveFMCBase + steps.ctlOffsets[i], ctl & ~steps.pgBit}};
        if (i + 1 < ctls) {
            list.push_back({BusAccess::Kind::ReadWord, ActiveFMCBase + steps.ctlOffsets[i + 1], 0});
        }
        ctlRead = RunPassing(list, 1, kNoFeed) == list.size();
        ctl = list.back().value;
    }
    FinishProgress();
    return result;
}
