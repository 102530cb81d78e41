// Plugs the CMSIS-DAP debug commands (dap_commands.h) into the firmware's command table and
// gives each probe the chip its scenario describes.
#include <vector>

#include "sim/firmware/dap_commands.h"
#include "sim/firmware/debug_side.h"
#include "sim/firmware/firmware_modules.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/usb/usb_bus.h"

namespace qz::sim {

namespace {

void Run(DebugCommandHandler handler, ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
    DebugSide& side = fw.State<DebugSide>();
    if (!side.link) {
        AttachDebugTarget(fw, fw.Spec());
    }
    DapLink& link = *side.link;
    // DAP_Disconnect belongs to the general group: the firmware's port is the one truth.
    link.port = static_cast<DapPort>(fw.ConnectedPort());
    std::vector<uint8_t> out(reply.Capacity(), 0);
    const size_t length = handler(link, request, out);
    reply.PutBytes(std::span<const uint8_t>(out.data(), length));
    fw.SetConnectedPort(static_cast<uint8_t>(link.port));
}

}  // namespace

void RegisterDebugCommands(CommandTable& table) {
    for (const DapCommandEntry& entry : DebugCommandTable()) {
        const DebugCommandHandler handler = entry.handler;
        table.Register(entry.id, [handler](ProbeFirmware& fw, std::span<const uint8_t> request,
                                           DapReply& reply) { Run(handler, fw, request, reply); });
    }
}

void AttachDebugTarget(ProbeFirmware& fw, const ProbeSpec& spec) {
    DebugSide& side = fw.State<DebugSide>();
    TargetConfig config;
    if (spec.target.is_object()) {
        config = ParseTargetConfig(spec.target);  // checked when the scenario was read
    } else {
        config.present = false;
    }
    side.target = std::make_unique<DebugTarget>(config, side.bus);
    side.link = std::make_unique<DapLink>(*side.target);
}

DebugSide* FindDebugSide(UsbBus& bus, const std::string& serial) {
    SimUsbDevice* device = bus.FindBySerial(serial);
    if (device == nullptr) {
        return nullptr;
    }
    DebugSide& side = device->Firmware().State<DebugSide>();
    return side.link ? &side : nullptr;
}

}  // namespace qz::sim
