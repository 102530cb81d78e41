/*
 * Builds a probe's command table from the module list, then turns request packets into replies.
 * The first byte of a packet selects the handler, which gets this object and so the state the
 * layers share. Receive sits on top of Execute and decides when queued packets run. Registration
 * finishes before the first attach, so an attach function finds the complete table.
 */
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

std::vector<std::vector<uint8_t>> ProbeFirmware::Receive(std::span<const uint8_t> request) {
    constexpr uint8_t kTransferAbort = 0x07;
    const uint8_t command = request.empty() ? kDapInvalid : request[0];
    const bool queues = command == kDapQueueCommands;
    if (queues) {
        queued_.emplace_back(request.begin(), request.end());
        // The id is rewritten on arrival so that Execute finds the batch handler later.
        queued_.back()[0] = kDapExecuteCommands;
    }
    const size_t room = spec_.info.packetCount > 0 ? spec_.info.packetCount : 1;
    // With a packet count of 4, the fourth queued packet releases all four.
    const bool runQueue = queues ? queued_.size() >= room : command != kTransferAbort;
    std::vector<std::vector<uint8_t>> replies;
    if (runQueue) {
        for (const std::vector<uint8_t>& packet : queued_) {
            replies.push_back(Execute(packet));
        }
        queued_.clear();
    }
    if (!queues) {
        replies.push_back(Execute(request));
    }
    // A handler may leave its reply empty, as a vendor reset does; nothing is sent then.
    std::erase_if(replies, [](const std::vector<uint8_t>& r) { return r.empty(); });
    return replies;
}

void ProbeFirmware::SetIndicator(uint8_t type, bool on) {
    if (type == 0)
        connectIndicator_ = on;
    if (type == 1)
        runningIndicator_ = on;
}

}  // namespace qz::sim
