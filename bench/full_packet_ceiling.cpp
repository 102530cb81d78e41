/*
 * Builds a made-up packet trace of full block transfers and has the in-flight model price it, so a
 * ceiling comes from the same model as a measured trace. How deep the requests are queued is told
 * only by the order of the records: requests that stand together before a reply are in flight
 * together. The ceilings run the builder twice, at depth one and at the shape's packet count, and
 * that count can be found in a recorded trace by its DAP_Info exchange.
 */
#include "bench/full_packet_ceiling.h"

#include "bench/in_flight_model.h"

#include <algorithm>

namespace qz::bench {

namespace {

constexpr uint8_t kDapInfo = 0x00;
constexpr uint8_t kInfoPacketCount = 0xFE;
constexpr uint8_t kTransferBlock = 0x06;
constexpr uint8_t kApWriteDrw = 0x0D;  // APnDP, A[3:2] = 0xC
constexpr uint8_t kApReadDrw = 0x0F;
constexpr uint8_t kAckOk = 0x01;
constexpr uint8_t kFill = 0xA5;

sim::TraceRecord Record(sim::ProbeTransport transport, sim::TraceDirection direction,
                        std::vector<uint8_t> bytes) {
    sim::TraceRecord record;
    record.transport = transport;
    record.direction = direction;
    record.bytes = std::move(bytes);
    return record;
}

std::optional<CeilingRun> Price(const std::vector<sim::TraceRecord>& trace, const sim::timing::LinkSpec& link,
                                const sim::timing::SwdSettings& swd) {
    const auto modelled = ModelInFlight(trace, link, swd);
    // A trace the model cannot price gives an empty result, which CeilingsOn passes on to its
    // caller.
    if (!modelled) {
        return std::nullopt;
    }
    return CeilingRun{modelled->counts.requests, modelled->counts.maxInFlight, modelled->totalUs};
}

}  // namespace

std::vector<sim::TraceRecord> FullBlockExchanges(const CeilingShape& shape, uint32_t bytes, uint32_t depth) {
    const bool hid = shape.transport == sim::ProbeTransport::Hid;
    const uint32_t perPacket = shape.write ? sim::timing::BlockWriteWordsPerPacket(shape.dapPacketBytes)
                                           : sim::timing::BlockReadWordsPerPacket(shape.dapPacketBytes);
    std::vector<sim::TraceRecord> requests;
    std::vector<sim::TraceRecord> replies;
    // When not even one word fits a packet, perPacket is 0 and the trace stays empty; without that
    // test words would never shrink and the loop would not end.
    for (uint32_t words = bytes / 4; words > 0 && perPacket > 0;) {
        const uint32_t count = std::min(words, perPacket);
        words -= count;
        // The word count goes low byte first: 300 words are sent as 0x2C, 0x01.
        const auto lo = static_cast<uint8_t>(count & 0xFF);
        const auto hi = static_cast<uint8_t>(count >> 8);
        std::vector<uint8_t> request{kTransferBlock, 0x00, lo, hi, shape.write ? kApWriteDrw : kApReadDrw};
        std::vector<uint8_t> reply{kTransferBlock, lo, hi, kAckOk};
        if (shape.write) {
            request.resize(request.size() + 4 * count, kFill);
        } else {
            reply.resize(reply.size() + 4 * count, kFill);
        }
        // A HID report is always whole (and goes with its report id); a bulk packet as long as its data.
        if (hid) {
            request.resize(shape.dapPacketBytes, 0);
            // Added after the padding, so the id comes on top of the packet: with 64-byte packets
            // the request record has 65 bytes and the reply 64.
            request.insert(request.begin(), 0x00);
            reply.resize(shape.dapPacketBytes, 0);
        }
        requests.push_back(Record(shape.transport, sim::TraceDirection::HostToProbe, std::move(request)));
        replies.push_back(Record(shape.transport, sim::TraceDirection::ProbeToHost, std::move(reply)));
    }
    std::vector<sim::TraceRecord> trace;
    size_t sent = 0;
    for (size_t read = 0; read < replies.size(); ++read) {
        // Tops the window up before each reply is taken. With depth 4 the order is requests 0 to
        // 3, reply 0, request 4, reply 1 and so on; a depth of 0 works as 1, since a reply needs
        // its request ahead of it.
        for (; sent < requests.size() && sent < read + std::max<uint32_t>(1, depth); ++sent) {
            trace.push_back(requests[sent]);
        }
        trace.push_back(replies[read]);
    }
    return trace;
}

std::optional<LinkCeilings> CeilingsOn(const CeilingShape& shape, uint32_t bytes,
                                       const sim::timing::LinkSpec& link,
                                       const sim::timing::SwdSettings& swd) {
    const auto serial = Price(FullBlockExchanges(shape, bytes, 1), link, swd);
    const auto inFlight = Price(FullBlockExchanges(shape, bytes, shape.packetCount), link, swd);
    if (!serial || !inFlight) {
        return std::nullopt;
    }
    return LinkCeilings{*serial, *inFlight};
}

uint32_t ProbePacketCount(std::span<const sim::TraceRecord> trace, uint32_t fallback) {
    bool asked = false;
    for (const sim::TraceRecord& r : trace) {
        const bool hidRequest =
            r.transport == sim::ProbeTransport::Hid && r.direction == sim::TraceDirection::HostToProbe;
        // Steps over the report id, which only HID requests carry, so that the command is byte 0
        // on both transports.
        const std::span<const uint8_t> bytes =
            std::span<const uint8_t>(r.bytes).subspan(hidRequest && !r.bytes.empty() ? 1 : 0);
        if (r.direction == sim::TraceDirection::HostToProbe) {
            // Set anew by each request, so a reply is matched to the latest request only. A read
            // that brought no data leaves it set, and the reply may still come in a later record.
            asked = bytes.size() >= 2 && bytes[0] == kDapInfo && bytes[1] == kInfoPacketCount;
        } else if (asked && r.direction == sim::TraceDirection::ProbeToHost &&
                   r.outcome == sim::ReadOutcome::Data) {
            // The reply: DAP_Info, length 1, the count.
            if (bytes.size() >= 3 && bytes[0] == kDapInfo && bytes[1] == 1 && bytes[2] != 0) {
                return bytes[2];
            }
            asked = false;
        }
    }
    return fallback;
}

}  // namespace qz::bench
