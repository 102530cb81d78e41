// A series flash controller that takes the place of the classic one in a chip assembly: it maps
// its own registers, the flash array (also at the boot alias) and its option and OTP areas.
#pragma once

#include "sim/bus/memory_bus.h"

#include <cstdint>
#include <optional>

namespace qz::sim {

// The flash work a controller did since the chip was made (what a benchmark prices as busy time).
struct FlashWorkCount {
    uint64_t programWrites = 0;
    uint64_t pageErases = 0;  // pages or sectors
    uint64_t massErases = 0;
};

class SeriesFlash {
public:
    virtual ~SeriesFlash() = default;
    virtual void MapOn(MemoryBus& bus, bool bootAlias) = 0;
    // Read protection in force now (controllers that do not say: never).
    virtual bool ReadProtectionInForce() const { return false; }
    // The work counted so far; empty for a controller that does not count it.
    virtual std::optional<FlashWorkCount> CountedWork() const { return std::nullopt; }
};

}  // namespace qz::sim
