#include "sim/firmware/dap_bytes.h"
#include "sim/firmware/dap_commands.h"

namespace qz::sim {

// Turnaround (bits 1:0) and data phase (bit 2) are kept; the simulated wire has no turnaround
// to get wrong and no overrun mode that needs the data phase.
size_t DapSwdConfigure(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 2) {
        return StatusReply(reply, kCmdSwdConfigure, kStatusError);
    }
    link.swdConfig = request[1] & 0x07;
    return StatusReply(reply, kCmdSwdConfigure, kStatusOk);
}

}  // namespace qz::sim
