#include "targets/free_running_routine.h"

#include "platform/sleep.h"
#include "targets/routine_mailbox_layout.h"
#include "targets/target_globals.h"

namespace qz::targets {

namespace {

constexpr int kStatusReadTries = 10;
// Failed reads in a row that end a wait at once: the probe or the link is gone, and polling on
// would only wait out a bound that grows with the range.
constexpr int kFailedReadsInARow = 10;
constexpr uint32_t kRingFullSleepMs = 5;
constexpr uint32_t kFinalPollSleepMs = 1;
// Polls without progress in a programming wait (ring full, or the last units in the ring): the
// routine has at most one ring of units to program, so the bound does not grow with the length.
constexpr int64_t kProgramIdlePolls = 1000;

}  // namespace

bool FailedReadRun::Note(bool readOk) {
    run_ = readOk ? 0 : run_ + 1;
    return run_ >= kFailedReadsInARow;
}

FreeRunningRoutine::FreeRunningRoutine(QZ32MCU& target, uint32_t sram, const RoutineFlashSteps& steps)
    : target_(target),
      bus_(target.Bus()),
      sram_(sram),
      steps_(steps),
      feed_(steps.hostWatchdog),
      blockSleepMs_(ProbeUSBType == 1 ? steps.bulkProbeBlockSleepMs : 0),
      setup_(target.Bus()) {}

uint32_t FreeRunningRoutine::Mailbox(uint32_t word) const {
    return MailboxAddress(sram_, word);
}

void FreeRunningRoutine::Feed() {
    if (feed_) {
        target_.FeedFreeWatchdog();
    }
}

bool FreeRunningRoutine::ReadStatus(uint32_t& status) {
    for (int i = 0; i < kStatusReadTries; ++i) {
        if (bus_.ReadWord(Mailbox(kStatusWord), status)) {
            return true;
        }
        Feed();
    }
    return false;
}

FreeRunningRoutine::StartReads FreeRunningRoutine::QueueStart(BusSequence& seq, StepStart& start) const {
    if (feed_) {
        seq.Queue(target_.FreeWatchdogFeed(), Failure::PassOver);
    }
    const LaterWord status = seq.ReadLater(Mailbox(kStatusWord));
    const LaterWord pointers = seq.ReadBlockLater(
        Mailbox(kResultWord), reinterpret_cast<uint8_t*>(start.pointers), sizeof(start.pointers));
    return {status, pointers};
}

void FreeRunningRoutine::FinishStart(const StartReads& reads, StepStart& start) {
    start.status = *reads.status;
    if (!reads.status.Done()) {
        Feed();  // the rest of ReadStatus: a feed after each failed read
        for (int i = 1; i < kStatusReadTries; ++i) {
            if (bus_.ReadWord(Mailbox(kStatusWord), start.status)) {
                start.statusRead = true;
                return;
            }
            Feed();
        }
        return;
    }
    start.statusRead = true;
    start.pointersRead = reads.pointers.Done();
}

bool FreeRunningRoutine::StartStep(StepStart& start) {
    start = StepStart{};
    if (!target_.FeedIsKeyWrite()) {
        setup_.Flush();
        Feed();
        start.statusRead = ReadStatus(start.status);
        return start.statusRead;
    }
    const StartReads reads = QueueStart(setup_, start);
    setup_.Flush();
    FinishStart(reads, start);
    return start.statusRead;
}

bool FreeRunningRoutine::CheckAndStart(uint32_t& checked, StepStart& start) {
    start = StepStart{};
    BusSequence seq(bus_);
    const LaterWord check = seq.ReadLater(Mailbox(kStatusWord));
    const StartReads reads = QueueStart(seq, start);
    seq.Flush();
    if (!check.Done()) {
        return false;
    }
    checked = *check;
    if (checked != kStatusError) {  // on an error the step's own path follows, no retries first
        FinishStart(reads, start);
    }
    return true;
}

bool FreeRunningRoutine::FeedAndReadStatus(uint32_t& status) {
    if (!target_.FeedIsKeyWrite()) {
        Feed();
        return static_cast<bool>(bus_.ReadWord(Mailbox(kStatusWord), status));
    }
    BusSequence seq(bus_);
    if (feed_) {
        seq.Queue(target_.FreeWatchdogFeed(), Failure::PassOver);
    }
    const LaterWord read = seq.ReadLater(Mailbox(kStatusWord));
    const bool readOk = seq.Flush();
    status = *read;
    return readOk;
}

// The core halted with its registers, count and ring pointers read, for a look afterwards.
void FreeRunningRoutine::ReadMailboxForLook() {
    target_.HaltCPU();
    target_.ReadCoreRegisters();
    uint32_t words[3] = {};
    bus_.ReadBlock(Mailbox(kCountWord), reinterpret_cast<uint8_t*>(&words[0]), 4);
    bus_.ReadBlock(Mailbox(kResultWord), reinterpret_cast<uint8_t*>(&words[1]), 8);
}

void FreeRunningRoutine::Diagnose(const char* text) {
    ReadMailboxForLook();
    Fail(text);
}

// A ring that stays full: the core halted and looked at (registers, mailbox, the controller's
// status and control), then let run again before the next poll.
void FreeRunningRoutine::LookAtFullRing() {
    ReadMailboxForLook();
    for (const uint32_t offset : steps_.diagnoseOffsets) {
        uint32_t value = 0;
        bus_.ReadWord(target_.ActiveFMCBase + offset, value);
    }
    target_.RunCPU();
}

bool FreeRunningRoutine::BeginStep(uint32_t& readPointer, uint32_t& writePointer) {
    if (StopRequested) {
        return Fail("programming data failed!");
    }
    if (started_ ? !start_.statusRead : !StartStep(start_)) {
        return false;
    }
    started_ = false;
    if (start_.status == kStatusError) {
        Diagnose("programming data failed!");
        return false;
    }
    uint32_t* const pointers = start_.pointers;
    const bool havePointers = start_.pointersRead
                                  ? *start_.pointersRead
                                  : static_cast<bool>(bus_.ReadBlock(
                                        Mailbox(kResultWord), reinterpret_cast<uint8_t*>(pointers), 8));
    if (!havePointers) {
        return false;
    }
    writePointer = pointers[0];
    readPointer = pointers[1];
    return true;
}

void FreeRunningRoutine::ReadPointerOutside() {
    Diagnose("programming address data failed!");
}

bool FreeRunningRoutine::RingFull(int64_t fullSteps) {
    // The routine has not taken a unit yet.
    if (fullSteps > kProgramIdlePolls) {
        return Fail("programming timeout!");
    }
    qz::platform::SleepMs(kRingFullSleepMs);
    if (steps_.diagnoseFullRing) {
        LookAtFullRing();
    }
    return true;
}

bool FreeRunningRoutine::Hand(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t nextWritePointer,
                              const RingChunk& chunk) {
    if (chunk.last) {
        qz::platform::SleepMs(kRingFullSleepMs);
    }
    // The data and the write pointer update in one list: the update goes right behind the data.
    BusSequence seq(bus_);
    seq.PostBlock(address, bytes.data(), uint32_t(bytes.size()));
    seq.Post(Mailbox(kResultWord), nextWritePointer);
    if (!seq.Flush()) {
        return Fail("programming data failed!");
    }
    return true;
}

bool FreeRunningRoutine::Handed(uint32_t taken, uint32_t remaining) {
    target_.AddProgress(taken);
    if (blockSleepMs_ != 0) {
        qz::platform::SleepMs(blockSleepMs_);
    }
    // The status check, apart from the update: the routine runs between them. With more to send
    // the next step's start rides behind the check (its reads change nothing and its feed only
    // reloads the watchdog, so on an error status they have done no harm).
    uint32_t status = 0;
    if (remaining > 0 && target_.FeedIsKeyWrite()) {
        started_ = CheckAndStart(status, start_);
    } else if (!bus_.ReadWord(Mailbox(kStatusWord), status)) {
        status = 0;
    }
    if (status == kStatusError) {
        Diagnose("programming!");
        return false;
    }
    return true;
}

int64_t FreeRunningRoutine::EndPolls() const {
    return kProgramIdlePolls;
}

RoutineRunPolicy::EndPoll FreeRunningRoutine::PollEnd() {
    setup_.Flush();  // nothing was streamed: the mailbox set-up still waits to go out
    if (StopRequested) {
        Fail("programming data failed!");
        return EndPoll::Failed;
    }
    uint32_t status = 0;
    const bool readOk = FeedAndReadStatus(status);
    if (readOk && status != kStatusRunning) {
        if (status == kStatusDone) {
            return EndPoll::Done;
        }
        Fail("programming data failed!");
        return EndPoll::Failed;
    }
    if (endReads_.Note(readOk)) {
        return EndPoll::Failed;  // as a failed status read while streaming: no text
    }
    qz::platform::SleepMs(kFinalPollSleepMs);
    return EndPoll::Running;
}

void FreeRunningRoutine::EndTimedOut() {
    Fail("programming timeout!");
}

}  // namespace qz::targets
