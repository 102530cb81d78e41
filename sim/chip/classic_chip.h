// A chip with the classic flash controller and a Cortex-M core, assembled on a MemoryBus:
// SRAM, flash (with its boot alias at 0), the flash controller's registers and the core's
// System Control Space. Other peripherals are mapped by whoever builds the rest of the chip.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/bus/memory_bus.h"
#include "sim/bus/ram_device.h"
#include "sim/chip/classic_fmc.h"
#include "sim/core/cortex_m_core.h"

namespace qz::sim {

struct ClassicChipConfig {
    ClassicFlashLayout flash;
    ClassicFmcTiming flashTiming;
    uint32_t fmcBase = 0x40022000;
    uint32_t sramBase = 0x20000000;
    uint32_t sramSize = 20 * 1024;
    bool flashBootAlias = true;  // flash also appears at address 0, where reset reads its vectors
    CortexMConfig core;
};

class ClassicChip {
public:
    // Maps the chip's devices on `bus` (which must outlive the chip) and powers the core on.
    ClassicChip(MemoryBus& bus, const ClassicChipConfig& config);

    CortexMCore& Core() { return *core_; }
    ClassicFmc& Fmc() { return *fmc_; }
    RamDevice& Sram() { return *sram_; }
    const ClassicChipConfig& Config() const { return config_; }

private:
    ClassicChipConfig config_;
    std::shared_ptr<RamDevice> sram_;
    std::shared_ptr<ClassicFmc> fmc_;
    std::unique_ptr<CortexMCore> core_;
};

}  // namespace qz::sim
