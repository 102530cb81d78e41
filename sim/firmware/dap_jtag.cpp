#include <algorithm>

#include "sim/firmware/dap_bytes.h"
#include "sim/firmware/dap_commands.h"
#include "sim/firmware/dap_sequences.h"

namespace qz::sim {

namespace {
constexpr uint8_t kInfoTms = 1u << 6;
constexpr uint8_t kInfoCapture = 1u << 7;
}  // namespace

// Sequence count, then per sequence an info byte (cycles with 0 meaning 64, TMS, capture)
// and its TDI bytes. Captured TDO bytes follow the status, each sequence starting a byte.
// A request that ends inside a sequence, or whose TDO would not fit the reply, is refused
// before any clock.
size_t DapJtagSequence(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 2 || reply.size() < 2) {
        return StatusReply(reply, kCmdJtagSequence, kStatusError);
    }
    const std::optional<SequenceLayout> layout = ReadSequenceLayout(request, 0, kInfoCapture);
    if (!layout || 2 + layout->replyDataBytes > reply.size()) {
        return StatusReply(reply, kCmdJtagSequence, kStatusError);
    }
    const uint8_t count = request[1];
    link.ForgetIr();
    size_t at = 2;
    size_t out = 2;
    for (uint8_t s = 0; s < count; ++s) {
        const uint8_t info = request[at++];
        const size_t cycles = SequenceCycles(info);
        const bool tms = (info & kInfoTms) != 0;
        const bool capture = (info & kInfoCapture) != 0;
        if (capture) {
            std::fill_n(reply.begin() + static_cast<ptrdiff_t>(out), (cycles + 7) / 8, uint8_t{0});
        }
        for (size_t i = 0; i < cycles; ++i) {
            const bool tdo = link.Clock(tms, ((request[at + i / 8] >> (i % 8)) & 1u) != 0);
            if (capture && tdo) {
                reply[out + i / 8] |= static_cast<uint8_t>(1u << (i % 8));
            }
        }
        at += (cycles + 7) / 8;
        if (capture) {
            out += (cycles + 7) / 8;
        }
    }
    reply[0] = kCmdJtagSequence;
    reply[1] = kStatusOk;
    return out;
}

// Device count, then one IR length per device; the probe derives the IR bits before and
// after each device (device 0 nearest TDO). A count of 0 leaves no device to address; more
// devices than the probe keeps, or a request shorter than its count, is refused.
size_t DapJtagConfigure(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 2 || request[1] > kMaxJtagDevices || request.size() < 2u + request[1]) {
        return StatusReply(reply, kCmdJtagConfigure, kStatusError);
    }
    JtagLayout layout;
    layout.count = request[1];
    uint16_t sum = 0;
    for (uint8_t i = 0; i < layout.count; ++i) {
        layout.irLength[i] = request[2 + i];
        layout.irBefore[i] = sum;
        sum = static_cast<uint16_t>(sum + layout.irLength[i]);
    }
    for (uint8_t i = 0; i < layout.count; ++i) {
        layout.irAfter[i] = static_cast<uint16_t>(sum - layout.irBefore[i] - layout.irLength[i]);
    }
    link.jtag = layout;
    link.ForgetIr();
    return StatusReply(reply, kCmdJtagConfigure, kStatusOk);
}

// The IDCODE of one chain device. After Test-Logic-Reset every device has IDCODE or, lacking
// one, BYPASS selected; a DR scan then walks the chain: a captured 1 starts a 32-bit IDCODE
// (IEEE 1149.1 sets its bit 0), a 0 is a bypass bit. A bypass-only device reads 0.
size_t DapJtagIdcode(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 2 || !link.OnJtag() || request[1] >= link.jtag.count || reply.size() < 6) {
        return StatusReply(reply, kCmdJtagIdcode, kStatusError);
    }
    const uint8_t index = request[1];
    link.ForgetIr();
    for (int i = 0; i < 5; ++i) {
        link.Clock(true, true);
    }
    link.Clock(false, true);  // Run-Test/Idle
    link.Clock(true, true);
    link.Clock(false, true);
    link.Clock(false, true);  // Shift-DR
    uint32_t idcode = 0;
    for (uint8_t device = 0; device <= index; ++device) {
        const bool first = link.Clock(false, true);
        idcode = first ? 1u : 0u;
        if (first) {
            for (int bit = 1; bit < 32; ++bit) {
                idcode |= uint32_t{link.Clock(false, true)} << bit;
            }
        }
    }
    link.Clock(true, true);  // Exit1-DR
    link.Clock(true, true);  // Update-DR
    link.Clock(false, true);
    reply[0] = kCmdJtagIdcode;
    reply[1] = kStatusOk;
    PutLe32(reply, 2, idcode);
    return 6;
}

}  // namespace qz::sim
