#include "sim/firmware/firmware_modules.h"

#include "sim/firmware/chip_module.h"
#include "sim/firmware/debug_side.h"
#include "sim/firmware/probe_vendor_model.h"
#include "sim/firmware/target_swap.h"
#include "sim/riscv/riscv_firmware.h"

namespace qz::sim {

namespace {

// Add a module by appending its line; order matters only when two modules register one byte.
constexpr FirmwareModule kModules[] = {
    {"general", &RegisterGeneralCommands, nullptr},
    {"vendor", &RegisterVendorCommands, nullptr},
    // Over the generic echo: the answers of the commands the host sends.
    {"vendor-model", &RegisterProbeVendorModel, &AttachProbeVendorModel},
    {"debug", &RegisterDebugCommands, &AttachDebugTarget},
    // Over the generic echo of 0xEC-0xF0 on a probe whose chain holds a RISC-V DTM.
    {"riscv", &RegisterRiscvCommands, &AttachRiscv},
    // Runs the handlers registered at the time of the command, paced ones included.
    {"batch", &RegisterBatchCommands, nullptr},
    // It paces the chip after every command registered above.
    {"chip", &RegisterChipPacing, &AttachChip},
    // Over the paced DAP_Connect: the next chip of the probe's sequence, before the connection.
    {"target-sequence", &RegisterTargetSequence, &AttachTargetSequence},
};

}  // namespace

std::span<const FirmwareModule> FirmwareModules() {
    return kModules;
}

}  // namespace qz::sim
