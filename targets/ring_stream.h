// The host's side of a target routine's ring buffer: where the ring lies, how much room the
// routine has left, and the one loop that hands program data over while a RoutineRunPolicy lets
// the routine run (free-running, in slices, or block by block).
#pragma once

#include <cstdint>
#include <vector>

namespace qz::targets {

// Where a routine's ring lies and how the host steps through it.
struct RingLayout {
    uint32_t writePointer = 0;  // the host's write-pointer word (W)
    uint32_t readPointer = 0;   // the routine's read-pointer word (R)
    uint32_t start = 0;         // first data byte
    uint32_t end = 0;           // one past the last data byte
    // W moves in whole units: the room is rounded down to them.
    uint32_t unit = 1;
    // Bytes kept free in front of R, so that a full ring differs from an empty one.
    uint32_t reserve = 0;
    // The last chunk is filled up with 0xFF bytes to a multiple of this.
    uint32_t padUnit = 1;
    // False: W counts data bytes only and the padding lies behind it.
    bool padMovesPointer = true;
};

// One hand-over: what is taken from the data and what goes into the ring.
struct RingChunk {
    uint32_t taken = 0;    // data bytes
    uint32_t written = 0;  // bytes written at the host address: the data, then the padding
    uint32_t advance = 0;  // bytes W moves
    bool last = false;     // every remaining byte, with room to spare
};

// Whether a read pointer lies in the ring's data.
bool RingHolds(const RingLayout& ring, uint32_t readPointer);
// The room behind W for a routine reading at R, in whole units (0 or less: full).
int64_t RingFreeBytes(const RingLayout& ring, uint32_t readPointer, uint32_t writePointer);
// What to hand over with `remaining` data bytes left; nothing taken when the ring is full.
RingChunk PlanRingChunk(const RingLayout& ring, uint32_t readPointer, uint32_t writePointer,
                        uint32_t remaining);
// W after `bytes` more: back at the start once it reaches the end.
uint32_t AdvanceRing(const RingLayout& ring, uint32_t writePointer, uint32_t bytes);

// How one family lets its routine run around the hand-over, and reads and writes the ring's
// words. Each call shows its own failure text (or none); false ends the run.
class RoutineRunPolicy {
public:
    enum class EndPoll { Running, Done, Failed, GaveUp };

    virtual ~RoutineRunPolicy() = default;
    // The start of a step: the routine's read pointer and the write pointer to go on from.
    virtual bool BeginStep(uint32_t& readPointer, uint32_t& writePointer) = 0;
    // The read pointer lay outside the ring.
    virtual void ReadPointerOutside() = 0;
    // No room, `fullSteps` steps in a row: lets the routine run to make some.
    virtual bool RingFull(int64_t fullSteps) = 0;
    // Writes the chunk's bytes at `address` and then W = `nextWritePointer`.
    virtual bool Hand(uint32_t address, const std::vector<uint8_t>& bytes, uint32_t nextWritePointer,
                      const RingChunk& chunk) = 0;
    // After a chunk: the progress, the routine let run and its status looked at.
    virtual bool Handed(uint32_t taken, uint32_t remaining) = 0;
    // The wait for the routine's end after the last chunk: at most EndPolls() polls.
    virtual int64_t EndPolls() const = 0;
    virtual EndPoll PollEnd() = 0;
    // The end polls ran out or the policy gave up.
    virtual void EndTimedOut() = 0;
};

// The hand-over loop over one ring.
class RingStream {
public:
    RingStream(const RingLayout& ring, RoutineRunPolicy& policy) : ring_(ring), policy_(policy) {}

    // Hands every byte over; false when the policy ended the run.
    bool Stream(const uint8_t* data, uint32_t length);
    // Waits for the routine to end with success.
    bool Finish();

private:
    const RingLayout ring_;
    RoutineRunPolicy& policy_;
};

}  // namespace qz::targets
