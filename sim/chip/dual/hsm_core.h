// The second core of the dual-core series (the HSM core): a Cortex-M on its own emulator and on
// a bus view of its own, which the debugger reaches through access port 2. The view shares the
// chip's devices with the main core's bus, save each core's System Control Space and debug
// components and the devices a caller maps in place of main-side ones (a controller that tells
// the cores apart). A system reset from either core resets the chip and both cores; a core reset
// only the core that asked; nRESET holds both.
#pragma once

#include <functional>
#include <memory>

#include "sim/bus/memory_bus.h"
#include "sim/core/cortex_m_core.h"

namespace qz::sim {

struct HsmCoreConfig {
    CortexMConfig core;
    // Main-side devices the view leaves out; `mapOwn` maps the view's own in their place.
    std::function<bool(const BusDevice*)> leaveOut;
    std::function<void(MemoryBus&)> mapOwn;
};

class HsmCore {
public:
    // Builds the view from what `mainBus` maps now; `mainBus` must outlive this object.
    HsmCore(MemoryBus& mainBus, const HsmCoreConfig& config);
    ~HsmCore();
    HsmCore(const HsmCore&) = delete;
    HsmCore& operator=(const HsmCore&) = delete;

    std::shared_ptr<MemoryBus> Bus() const { return bus_; }
    CortexMCore& Core() { return *core_; }

private:
    std::shared_ptr<MemoryBus> bus_ = std::make_shared<MemoryBus>();
    std::unique_ptr<CortexMCore> core_;
    // Reset hooks on the main bus hold this weakly, as the bus may outlive the core.
    std::shared_ptr<CortexMCore*> self_;
};

}  // namespace qz::sim
