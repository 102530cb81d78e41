#include "sim/firmware/probe_firmware.h"

#include "sim/firmware/firmware_modules.h"

namespace qz::sim {

ProbeFirmware::ProbeFirmware(const ProbeSpec& spec, uint16_t packetSize)
    : spec_(spec), packetSize_(packetSize) {
    for (const FirmwareModule& module : FirmwareModules()) {
        if (module.registerCommands)
            module.registerCommands(commands_);
    }
    for (const FirmwareModule& module : FirmwareModules()) {
        if (module.attach)
            module.attach(*this, spec_);
    }
}

std::vector<uint8_t> ProbeFirmware::Execute(std::span<const uint8_t> request) {
    ++requestCount_;
    DapReply reply(packetSize_);
    const DapHandler* handler = request.empty() ? nullptr : commands_.Find(request[0]);
    if (handler == nullptr) {
        reply.Put8(kDapInvalid);
    } else {
        (*handler)(*this, request, reply);
    }
    return std::move(reply.Bytes());
}

void ProbeFirmware::SetIndicator(uint8_t type, bool on) {
    if (type == 0)
        connectIndicator_ = on;
    if (type == 1)
        runningIndicator_ = on;
}

}  // namespace qz::sim
