// The command groups and layers that make up the simulated probe firmware. Each module lives
// in its own file; firmware_modules.cpp lists them, in the order in which they register.
#pragma once

#include "sim/firmware/command_table.h"
#include "sim/scenario/scenario.h"

#include <span>

namespace qz::sim {

class ProbeFirmware;

struct FirmwareModule {
    const char* name;
    // Adds the module's command handlers (a later module may replace an earlier one's).
    void (*registerCommands)(CommandTable& table);
    // Called once per probe after every module registered, with the probe's scenario entry:
    // `spec.target` is the probe's opaque "target" object (null when absent), `spec.raw` the
    // whole probe object. May be null.
    void (*attach)(ProbeFirmware& firmware, const ProbeSpec& spec);
};

std::span<const FirmwareModule> FirmwareModules();

// The built-in groups.
void RegisterGeneralCommands(CommandTable& table);  // DAP_Info, DAP_HostStatus, DAP_Disconnect
void RegisterVendorCommands(CommandTable& table);   // the probe's vendor commands (echo + status)
void RegisterBatchCommands(CommandTable& table);    // DAP_ExecuteCommands

}  // namespace qz::sim
