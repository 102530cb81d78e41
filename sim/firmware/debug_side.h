// Per-probe state of the debug command group, kept in ProbeFirmware::State<DebugSide>():
// the chip's system bus, the chip's debug side built from the scenario's `target` object, and
// the firmware's link state. Later layers (the core, the chip's peripherals) map their devices
// onto `bus`.
#pragma once

#include <memory>
#include <string>

#include "sim/bus/memory_bus.h"
#include "sim/firmware/dap_link.h"
#include "sim/target/debug_target.h"

namespace qz::sim {

class CommandTable;
class ProbeFirmware;
class UsbBus;
struct ProbeSpec;

struct DebugSide {
    std::shared_ptr<MemoryBus> bus = std::make_shared<MemoryBus>();
    std::unique_ptr<DebugTarget> target;
    std::unique_ptr<DapLink> link;
};

void RegisterDebugCommands(CommandTable& table);
void AttachDebugTarget(ProbeFirmware& firmware, const ProbeSpec& spec);

// The debug side of the probe with this serial, or null: for tests that arm faults or look at
// the chip while the simulator runs (call it inside Simulator::WithBus).
DebugSide* FindDebugSide(UsbBus& bus, const std::string& serial);

}  // namespace qz::sim
