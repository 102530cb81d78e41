// A series flash controller that takes the place of the classic one in a chip assembly: it maps
// its own registers, the flash array (also at the boot alias) and its option and OTP areas.
#pragma once

#include "sim/bus/memory_bus.h"

namespace qz::sim {

class SeriesFlash {
public:
    virtual ~SeriesFlash() = default;
    virtual void MapOn(MemoryBus& bus, bool bootAlias) = 0;
    // Read protection in force now (controllers that do not say: never).
    virtual bool ReadProtectionInForce() const { return false; }
};

}  // namespace qz::sim
