// A series flash controller that takes the place of the classic one in a chip assembly: it maps
// its own registers, the flash array (also at the boot alias) and its option and OTP areas.
#pragma once

#include <cstdint>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

// The flash work a controller carried out since it was made (a chip reset keeps the counts): each
// programming of the unit the controller programs, each page or sector erase, each mass or bank
// erase.
struct SeriesFlashWork {
    uint64_t programWrites = 0;
    uint64_t pageErases = 0;
    uint64_t massErases = 0;
};

class SeriesFlash {
public:
    virtual ~SeriesFlash() = default;
    virtual void MapOn(MemoryBus& bus, bool bootAlias) = 0;
    // Read protection in force now (controllers that do not say: never).
    virtual bool ReadProtectionInForce() const { return false; }
    virtual SeriesFlashWork CountedWork() const = 0;
};

}  // namespace qz::sim
