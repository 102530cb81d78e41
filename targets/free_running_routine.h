// How an Arm routine runs while the host hands it data: the core runs freely, the host polls the
// mailbox between chunks, reloads the independent watchdog and sleeps while the ring is full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "targets/bus_sequence.h"
#include "targets/qz32mcu.h"
#include "targets/ring_stream.h"

namespace qz::targets {

// Counts the failed reads of a wait that come one after another.
class FailedReadRun {
public:
    // Notes one read; true when the run of failures has reached its end.
    bool Note(bool readOk);

private:
    int run_ = 0;
};

class FreeRunningRoutine final : public RoutineRunPolicy {
public:
    FreeRunningRoutine(QZ32MCU& target, uint32_t sram, const RoutineFlashSteps& steps);

    // What is queued here goes in front of the first step (or of the end poll when nothing was
    // streamed).
    BusSequence& SetUp() { return setup_; }

    bool BeginStep(uint32_t& readPointer, uint32_t& writePointer) override;
    void ReadPointerOutside() override;
    bool RingFull(int64_t fullSteps) override;
    bool Hand(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t nextWritePointer,
              const RingChunk& chunk) override;
    bool Handed(uint32_t taken, uint32_t remaining) override;
    int64_t EndPolls() const override;
    EndPoll PollEnd() override;
    void EndTimedOut() override;

private:
    // What a ring step starts with: the status and the ring pointers.
    struct StepStart {
        bool statusRead = false;
        uint32_t status = 0;
        uint32_t pointers[2] = {};         // W, R
        std::optional<bool> pointersRead;  // nothing when not tried
    };
    // The start's reads in a sequence.
    struct StartReads {
        LaterWord status;
        LaterWord pointers;
    };

    bool ReadStatus(uint32_t& status);
    // The first accesses of a ring step: the feed, the status read and the ring pointers read,
    // behind the set-up in one access list where the feed is the key write alone. A failed set-up
    // write and a failed feed are passed over, a failed status read tried again as ReadStatus
    // does. False when the status could not be read.
    bool StartStep(StepStart& start);
    // Queues the start's accesses (the pointers read into `start`).
    StartReads QueueStart(BusSequence& seq, StepStart& start) const;
    // Fills `start` from its reads once they ran.
    void FinishStart(const StartReads& reads, StepStart& start);
    // The status check after the write pointer update with the next step's start behind it.
    // Answers false after a failed check read (the next step then starts on its own); else
    // `checked` holds the status read and, unless it is the error status, `start` the next
    // step's start.
    bool CheckAndStart(uint32_t& checked, StepStart& start);
    // A poll: the feed and the status read, in one list where the feed is the key write alone.
    bool FeedAndReadStatus(uint32_t& status);
    void ReadMailboxForLook();
    void Diagnose(const char* text);
    void LookAtFullRing();
    void Feed();
    uint32_t Mailbox(uint32_t word) const;

    QZ32MCU& target_;
    TargetBus& bus_;
    uint32_t sram_;
    const RoutineFlashSteps& steps_;
    bool feed_;
    uint32_t blockSleepMs_;
    BusSequence setup_;
    StepStart start_;
    bool started_ = false;  // `start_` ran behind the last step's status check
    FailedReadRun endReads_;
};

}  // namespace qz::targets
