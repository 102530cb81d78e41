#include "sim/firmware/dap_bytes.h"
#include "sim/firmware/dap_commands.h"

namespace qz::sim {

// Output, select, wait (µs). The simulated pins settle at once, so the wait ends at once;
// the reply is the pin levels as read back (nRESET reads low when the board holds it low).
size_t DapSwjPins(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 7) {
        return StatusReply(reply, kCmdSwjPins, link.ReadPins());
    }
    link.SetPins(request[1], request[2]);
    return StatusReply(reply, kCmdSwjPins, link.ReadPins());
}

size_t DapSwjClock(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 5 || Le32(request, 1) == 0) {
        return StatusReply(reply, kCmdSwjClock, kStatusError);
    }
    link.clockHz = Le32(request, 1);
    return StatusReply(reply, kCmdSwjClock, kStatusOk);
}

// Bit count (0 means 256), then the SWDIO/TMS levels first bit in bit 0.
size_t DapSwjSequence(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 2) {
        return StatusReply(reply, kCmdSwjSequence, kStatusError);
    }
    const size_t bits = request[1] == 0 ? 256 : request[1];
    if (request.size() < 2 + (bits + 7) / 8) {
        return StatusReply(reply, kCmdSwjSequence, kStatusError);
    }
    for (size_t i = 0; i < bits; ++i) {
        link.Clock(((request[2 + i / 8] >> (i % 8)) & 1u) != 0, true);
    }
    return StatusReply(reply, kCmdSwjSequence, kStatusOk);
}

}  // namespace qz::sim
