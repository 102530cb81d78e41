// The chip that a probe's scenario names in its `target` object ("chip": "classic-64k"),
// assembled on the debug side's system bus: the classic chip with its Cortex-M core, and the
// CoreSight components debuggers look for. The probe firmware gives it one slice of CPU time
// per debug packet and drives its reset from nRESET.
#pragma once

#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "sim/bus/memory_bus.h"
#include "sim/chip/classic_chip.h"

namespace qz::sim {

class ScenarioChip {
public:
    // The chip `target` names, mapped on `bus` (which must outlive it); nullptr when the target
    // names none or a chip this assembly does not know (left to other layers).
    static std::unique_ptr<ScenarioChip> Assemble(const nlohmann::json& target, MemoryBus& bus);

    // "classic-<flash KB>k": a classic chip with that much flash; false for other names.
    static bool ConfigFor(const std::string& name, ClassicChipConfig& config);

    ScenarioChip(MemoryBus& bus, const ClassicChipConfig& config);

    void RunSlice() { chip_.RunSlice(); }
    void SystemReset() { chip_.Core().SystemReset(); }
    ClassicChip& Chip() { return chip_; }

private:
    ClassicChip chip_;
};

}  // namespace qz::sim
