/*
 * Reads a range ahead of its caller, one window of chunks per access list, and hands the chunks
 * out one at a time. The caller checks with IsNext that its request fits the plan and then calls
 * Take, which copies from the window and refills it once all its chunks are handed out.
 */
#include "targets/chunk_read_ahead.h"

#include <algorithm>
#include <cstring>

#include "targets/bus_sequence.h"

namespace qz::targets {

ChunkReadAhead::ChunkReadAhead(uint32_t address, uint32_t length, uint32_t chunkBytes,
                               std::optional<BusAccess> feed)
    : next_(address),
      end_(uint64_t{address} + length),
      chunkBytes_(std::max<uint32_t>(chunkBytes, 1)),
      feed_(feed) {}

uint32_t ChunkReadAhead::ChunkLengthAt(uint32_t address) const {
    // With 0x400-byte chunks, address 0x1300 is 0x100 short of the boundary, so the first chunk is
    // 0x100 long and the later ones are aligned. The constructor keeps the divisor at 1 or more.
    const uint64_t toBoundary = chunkBytes_ - address % chunkBytes_;
    return static_cast<uint32_t>(std::min(toBoundary, end_ - address));
}

bool ChunkReadAhead::IsNext(uint32_t address, uint32_t length) const {
    return address == next_ && next_ < end_ && length == ChunkLengthAt(address);
}

std::optional<bool> ChunkReadAhead::Take(TargetBus& bus, uint8_t* buffer) {
    // Needs a chunk left in the plan, which IsNext tells: past the end the new window would have
    // no chunks.
    if (taken_ == chunks_.size()) {
        ReadWindow(bus);
    }
    const Chunk& chunk = chunks_[taken_++];
    // The plan moves on even when the chunk failed or was not run, so the next request still
    // matches.
    next_ += chunk.length;
    switch (chunk.state) {
        case State::Read:
            std::memcpy(buffer, window_.data() + chunk.offset, chunk.length);
            return true;
        case State::Failed:
            return false;
        case State::NotRun:
            break;
    }
    return std::nullopt;
}

void ChunkReadAhead::ReadWindow(TargetBus& bus) {
    chunks_.clear();
    taken_ = 0;
    size_t bytes = 0;
    // Whole chunks are added until the limit is reached, so the last one may run past it, and a
    // chunk larger than the window is still read in one piece.
    for (uint64_t at = next_; at < end_ && bytes < kWindowBytes;) {
        const uint32_t length = ChunkLengthAt(static_cast<uint32_t>(at));
        chunks_.push_back({static_cast<uint32_t>(at), length, bytes, State::NotRun});
        bytes += length;
        at += length;
    }
    // Sized before the reads are queued, because they keep pointers into this buffer until the
    // flush.
    window_.resize(bytes);
    // A failed feed does not stop the read; a failed read does.
    BusSequence seq(bus);
    std::vector<LaterWord> reads;
    for (const Chunk& chunk : chunks_) {
        reads.push_back(seq.ReadBlockLater(chunk.address, window_.data() + chunk.offset, chunk.length));
        if (feed_) {
            seq.Queue(*feed_, Failure::PassOver);
        }
    }
    seq.Flush();
    for (size_t i = 0; i < chunks_.size(); ++i) {
        if (!reads[i].Done()) {
            chunks_[i].state = State::Failed;  // the read the list stopped at; nothing behind it ran
            break;
        }
        chunks_[i].state = State::Read;
    }
}

}  // namespace qz::targets
