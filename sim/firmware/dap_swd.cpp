#include <algorithm>

#include "sim/firmware/dap_bytes.h"
#include "sim/firmware/dap_commands.h"
#include "sim/firmware/dap_sequences.h"

namespace qz::sim {

namespace {
constexpr uint8_t kSwdSequenceInput = 1u << 7;
}  // namespace

// Turnaround (bits 1:0) and data phase (bit 2) are kept; the simulated wire has no turnaround
// to get wrong and no overrun mode that needs the data phase.
size_t DapSwdConfigure(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 2) {
        return StatusReply(reply, kCmdSwdConfigure, kStatusError);
    }
    link.swdConfig = request[1] & 0x07;
    return StatusReply(reply, kCmdSwdConfigure, kStatusOk);
}

// Sequence count, then per sequence an info byte (cycles with 0 meaning 64, bit 7 input) and,
// for output, its SWDIO bytes. Input bytes follow the status, each sequence starting a byte.
// Output bits reach the line as SWJ_Sequence bits do; the target does not decode bit-level
// packets, so during input cycles nobody drives SWDIO and the pull-up reads 1 (the target
// sees the high line too). A request that ends inside a sequence, or whose input would not
// fit the reply, is refused before any clock.
size_t DapSwdSequence(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 2 || reply.size() < 2) {
        return StatusReply(reply, kCmdSwdSequence, kStatusError);
    }
    const std::optional<SequenceLayout> layout =
        ReadSequenceLayout(request, kSwdSequenceInput, kSwdSequenceInput);
    if (!layout || 2 + layout->replyDataBytes > reply.size()) {
        return StatusReply(reply, kCmdSwdSequence, kStatusError);
    }
    const uint8_t count = request[1];
    size_t at = 2;
    size_t out = 2;
    for (uint8_t s = 0; s < count; ++s) {
        const uint8_t info = request[at++];
        const size_t cycles = SequenceCycles(info);
        const size_t bytes = (cycles + 7) / 8;
        if (info & kSwdSequenceInput) {
            std::fill_n(reply.begin() + static_cast<ptrdiff_t>(out), bytes, uint8_t{0});
            for (size_t i = 0; i < cycles; ++i) {
                link.Clock(true, true);
                reply[out + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            }
            out += bytes;
        } else {
            for (size_t i = 0; i < cycles; ++i) {
                link.Clock(((request[at + i / 8] >> (i % 8)) & 1u) != 0, true);
            }
            at += bytes;
        }
    }
    reply[0] = kCmdSwdSequence;
    reply[1] = kStatusOk;
    return out;
}

}  // namespace qz::sim
