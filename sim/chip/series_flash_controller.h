// A flash controller that is not the classic one: it puts its registers, its flash and its
// information areas on the chip's bus itself, in place of the classic controller's.
#pragma once

#include <cstdint>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

class SeriesFlashController {
public:
    virtual ~SeriesFlashController() = default;
    // Maps the registers at `controllerBase` and the flash, with its boot alias at 0 when asked.
    virtual void MapOn(MemoryBus& bus, uint32_t controllerBase, bool flashBootAlias) = 0;
    // A read-only word inside the register window (the identification words).
    virtual void SetReadOnlyWord(uint32_t offset, uint32_t value) = 0;
};

}  // namespace qz::sim
