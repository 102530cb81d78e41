// A read of a range in chunks, each followed by a watchdog feed, asked for chunk by chunk and
// carried out a window of chunks at a time in one access list: the chip sees the same reads and
// feeds in the same order, the bus batches them as it can.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "targets/target_bus.h"

namespace qz::targets {

class ChunkReadAhead {
public:
    // How much one access list reads at most: the end of one chunk, the feed and the start of
    // the next go in one list only inside a window; a stop request is seen between windows.
    static constexpr uint32_t kWindowBytes = 32 * 1024;

    // [address, address + length) in chunks that end at each `chunkBytes` boundary, each
    // followed by `feed` when there is one.
    ChunkReadAhead(uint32_t address, uint32_t length, uint32_t chunkBytes, std::optional<BusAccess> feed);

    // Whether [address, address + length) is the next chunk of the plan.
    bool IsNext(uint32_t address, uint32_t length) const;
    // The next chunk into `buffer` (reading the next window when none is left): true when it was
    // read, false when its read failed (nothing after it was run), nullopt when it was not run
    // because a read before it failed: the caller then reads it by itself.
    std::optional<bool> Take(TargetBus& bus, uint8_t* buffer);

private:
    enum class State : uint8_t { Read, Failed, NotRun };
    struct Chunk {
        uint32_t address;
        uint32_t length;
        size_t offset;  // in window_
        State state;
    };

    uint32_t ChunkLengthAt(uint32_t address) const;
    void ReadWindow(TargetBus& bus);

    uint32_t next_;
    uint64_t end_;
    uint32_t chunkBytes_;
    std::optional<BusAccess> feed_;
    std::vector<uint8_t> window_;
    std::vector<Chunk> chunks_;
    size_t taken_ = 0;
};

}  // namespace qz::targets
