#include "sim/chip/dual/hsm_core.h"

#include <array>

#include "sim/chip/coresight_components.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim {

namespace {

// Each core's own: its System Control Space and the debug components its ROM table lists.
bool PerCore(uint32_t base) {
    constexpr std::array<uint32_t, 4> kOwn = {cortexm::kScsBase, coresight::kRomTableBase,
                                              coresight::kDwtBase, coresight::kFpbBase};
    for (const uint32_t own : kOwn) {
        if (base == own) {
            return true;
        }
    }
    return false;
}

}  // namespace

HsmCore::HsmCore(MemoryBus& mainBus, const HsmCoreConfig& config) {
    for (const MemoryBus::Mapping& m : mainBus.Mappings()) {
        if (PerCore(m.base) || (config.leaveOut && config.leaveOut(m.device.get()))) {
            continue;
        }
        bus_->Map(m.base, m.size, m.device);
    }
    if (config.mapOwn) {
        config.mapOwn(*bus_);
    }
    core_ = std::make_unique<CortexMCore>(*bus_, config.core);
    bus_->Map(cortexm::kScsBase, cortexm::kScsSize, core_->SystemControlSpace());
    coresight::MapDebugComponents(*bus_);
    self_ = std::make_shared<CortexMCore*>(core_.get());

    // A system reset through either view resets the other core as well; writes through either
    // view drop the other core's translated code.
    mainBus.OnReset([weakSelf = std::weak_ptr<CortexMCore*>(self_)] {
        if (const std::shared_ptr<CortexMCore*> self = weakSelf.lock()) {
            (*self)->SystemControlSpace()->Reset();
        }
    });
    // The main bus resets every device of the chip (the view leaves some out), and the main core.
    bus_->OnReset([&mainBus] { mainBus.ResetDevices(); });
    mainBus.RelayWritesTo(bus_);
    bus_->RelayWritesTo(mainBus);  // the view goes before the main bus (the debug port holds both)
    core_->PowerOnReset();
}

HsmCore::~HsmCore() = default;

}  // namespace qz::sim
