#include "sim/firmware/dap_bytes.h"
#include "sim/firmware/dap_commands.h"

namespace qz::sim {

// Delay in µs (2 bytes). The simulated chip runs per packet, not on wall-clock time, so the
// wait ends at once.
size_t DapDelay(DapLink&, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    return StatusReply(reply, kCmdDelay, request.size() < 3 ? kStatusError : kStatusOk);
}

// This probe knows no device-specific reset sequence: it answers OK with "execute" 0 and
// leaves the target alone, as the reference firmware without one does (hosts reset through
// DAP_SWJ_Pins or the core's own reset request).
size_t DapResetTarget(DapLink&, std::span<const uint8_t>, std::span<uint8_t> reply) {
    if (reply.size() < 3) {
        return 0;
    }
    reply[0] = kCmdResetTarget;
    reply[1] = kStatusOk;
    reply[2] = 0;
    return 3;
}

}  // namespace qz::sim
