/*
 * Moves program data into a ring in target memory chunk by chunk, then waits for the routine that
 * consumes it to end. The free functions are plain arithmetic on the two pointers; Stream feeds
 * them the pointers the policy supplies at each step and passes the resulting chunk back to the
 * policy. Target access and failure texts are left to the policy. Finish belongs after a Stream
 * that returned true.
 */
#include "targets/ring_stream.h"

#include <algorithm>

namespace qz::targets {

bool RingHolds(const RingLayout& ring, uint32_t readPointer) {
    return readPointer >= ring.start && readPointer < ring.end;
}

// Only room in one piece counts, so a chunk never has to be split at the end. With R at the start,
// a W reaching the end would wrap onto R and look empty, hence the reserve: 16 bytes to the end
// with a reserve of 8 leave 8.
int64_t RingFreeBytes(const RingLayout& ring, uint32_t readPointer, uint32_t writePointer) {
    int64_t free = 0;
    if (readPointer > writePointer) {
        free = int64_t(readPointer) - writePointer - ring.reserve;
    } else if (readPointer == ring.start) {
        free = int64_t(ring.end) - writePointer - ring.reserve;
    } else {
        free = int64_t(ring.end) - writePointer;  // up to the end; the routine is not at the start
    }
    // With a unit of 4, 10 free bytes become 8.
    return free <= 0 ? free : free - free % ring.unit;
}

RingChunk PlanRingChunk(const RingLayout& ring, uint32_t readPointer, uint32_t writePointer,
                        uint32_t remaining) {
    const int64_t free = RingFreeBytes(ring, readPointer, writePointer);
    RingChunk chunk;
    if (free <= 0 || remaining == 0) {
        return chunk;
    }
    // Data that exactly fills the room takes the path below, without padding and with last left
    // false.
    if (free > int64_t(remaining)) {
        // The outer modulo turns a full padUnit into 0: with a padUnit of 4, 10 bytes get 2 of
        // padding and 8 get none.
        const uint32_t padding = (ring.padUnit - remaining % ring.padUnit) % ring.padUnit;
        chunk.taken = remaining;
        chunk.written = remaining + padding;
        chunk.advance = ring.padMovesPointer ? chunk.written : remaining;
        chunk.last = true;
        return chunk;
    }
    chunk.taken = uint32_t(free);
    chunk.written = chunk.taken;
    chunk.advance = chunk.taken;
    return chunk;
}

uint32_t AdvanceRing(const RingLayout& ring, uint32_t writePointer, uint32_t bytes) {
    const uint64_t next = uint64_t(writePointer) + bytes;
    // Reaching the end gives the start itself; bytes beyond the end are not carried over.
    return next >= ring.end ? ring.start : uint32_t(next);
}

bool RingStream::Stream(const uint8_t* data, uint32_t length) {
    uint32_t remaining = length;
    // Assumes that W also begins at the ring's start, as ProgramBySRAM sets it before streaming.
    uint32_t hostAddress = ring_.start;
    int64_t fullSteps = 0;
    std::vector<uint8_t> bytes;
    while (remaining > 0) {
        uint32_t r = 0;
        uint32_t w = 0;
        if (!policy_.BeginStep(r, w)) {
            return false;
        }
        if (!RingHolds(ring_, r)) {
            policy_.ReadPointerOutside();
            return false;
        }
        const RingChunk chunk = PlanRingChunk(ring_, r, w, remaining);
        if (chunk.taken == 0) {
            // Only steps without room in a row are counted, and the next step asks for the
            // pointers again.
            if (!policy_.RingFull(++fullSteps)) {
                return false;
            }
            continue;
        }
        fullSteps = 0;
        bytes.assign(data, data + chunk.taken);
        bytes.resize(chunk.written, 0xFF);
        const uint32_t nextW = AdvanceRing(ring_, w, chunk.advance);
        if (!policy_.Hand(hostAddress, bytes, nextW, chunk)) {
            return false;
        }
        // The host's address follows W and wraps with it.
        const bool wrapped = uint64_t(w) + chunk.advance >= ring_.end;
        hostAddress = wrapped ? ring_.start : hostAddress + chunk.advance;
        remaining -= chunk.taken;
        data += chunk.taken;
        if (!policy_.Handed(chunk.taken, remaining)) {
            return false;
        }
    }
    return true;
}

// Running out of polls and GaveUp both end in EndTimedOut; Failed returns without it.
bool RingStream::Finish() {
    for (int64_t poll = 0; poll < policy_.EndPolls(); ++poll) {
        const RoutineRunPolicy::EndPoll seen = policy_.PollEnd();
        if (seen == RoutineRunPolicy::EndPoll::Done) {
            return true;
        }
        if (seen == RoutineRunPolicy::EndPoll::Failed) {
            return false;
        }
        if (seen == RoutineRunPolicy::EndPoll::GaveUp) {
            break;
        }
    }
    policy_.EndTimedOut();
    return false;
}

}  // namespace qz::targets
