/*
 * Creates a chip's devices from its configuration, maps them on the bus and resets the core last,
 * when the memory it starts from is in place.
 */
#include "sim/chip/classic_chip.h"

#include "sim/chip/classic_fmc_regs.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim {

ClassicChip::ClassicChip(MemoryBus& bus, const ClassicChipConfig& config)
    : config_(config),
      sram_(std::make_shared<RamDevice>(config.sramSize)),
      fmc_(std::make_shared<ClassicFmc>(config.flash, config.flashTiming)) {
    bus.Map(config.sramBase, config.sramSize, sram_);
    bus.Map(config.flash.flashBase, config.flash.flashSize, fmc_->FlashDevice());
    if (config.flashBootAlias) {
        // The same device is mapped twice, so both windows show the same flash bytes.
        bus.Map(0, config.flash.flashSize, fmc_->FlashDevice());
    }
    bus.Map(config.fmcBase, classicfmc::kRegisterSpan, fmc_);
    core_ = std::make_unique<CortexMCore>(bus, config.core);
    bus.Map(cortexm::kScsBase, cortexm::kScsSize, core_->SystemControlSpace());
    core_->PowerOnReset();
}

}  // namespace qz::sim
