/*
 * Walks a packet trace once to count its requests and replies, and again to put a time on them.
 * The pricing pass carries forward when the host last read a reply, when the wire comes free and
 * when each waiting reply is ready; a message takes its link slot before it moves these on. Notes
 * and empty polls match neither test and cost nothing.
 */
#include "bench/in_flight_model.h"

#include "sim/timing/link_slots.h"

#include <algorithm>
#include <deque>

namespace qz::bench {

namespace {

using sim::TraceDirection;
using sim::TraceRecord;

bool IsRequest(const TraceRecord& r) {
    return r.direction == TraceDirection::HostToProbe;
}

bool IsReply(const TraceRecord& r) {
    return r.direction == TraceDirection::ProbeToHost && r.outcome == sim::ReadOutcome::Data;
}

std::span<const uint8_t> DapBytes(const TraceRecord& r) {
    std::span<const uint8_t> bytes(r.bytes);
    if (r.transport == sim::ProbeTransport::Hid && IsRequest(r) && !bytes.empty()) {
        bytes = bytes.subspan(1);  // the report id
    }
    return bytes;
}

}  // namespace

InFlightCounts CountInFlight(std::span<const TraceRecord> records) {
    InFlightCounts counts;
    uint32_t pending = 0;
    for (const TraceRecord& r : records) {
        if (IsRequest(r)) {
            ++counts.requests;
            counts.overlapped += pending > 0 ? 1 : 0;
            counts.maxInFlight = std::max(counts.maxInFlight, ++pending);
        } else if (IsReply(r)) {
            ++counts.replies;
            // A reply with no request pending, as when a trace starts mid-exchange, leaves the
            // unsigned count at 0 instead of wrapping it.
            pending -= pending > 0 ? 1 : 0;
        }
    }
    return counts;
}

std::optional<InFlightTime> ModelInFlight(std::span<const TraceRecord> records,
                                          const sim::timing::LinkSpec& link, sim::timing::SwdSettings swd) {
    InFlightTime result;
    result.counts = CountInFlight(records);
    sim::timing::LinkSlots slots(link);
    double repliesReadAt = 0;  // when the latest reply read so far reached the host
    double wireFree = 0;
    std::deque<double> replyReady;  // per request in flight: when the probe has its reply
    for (const TraceRecord& r : records) {
        const std::span<const uint8_t> bytes = DapBytes(r);
        if (IsRequest(r)) {
            const auto arrived = slots.Cross(repliesReadAt, bytes.size(), sim::timing::LinkDirection::Out);
            if (!arrived) {
                return std::nullopt;
            }
            const double wireUs = static_cast<double>(sim::timing::SwdCycles(bytes, swd)) * 1e6 / swd.clockHz;
            // The wire takes one request at a time: one arriving at 100 us while the wire is busy
            // to 130 us, with 20 us of work, ends at 150.
            wireFree = std::max(*arrived, wireFree) + wireUs;
            result.swdUs += wireUs;
            replyReady.push_back(wireFree);
        } else if (IsReply(r) && !replyReady.empty()) {
            // Replies match requests first in, first out, so the front entry is the earliest this
            // reply can cross.
            const auto read = slots.Cross(replyReady.front(), bytes.size(), sim::timing::LinkDirection::In);
            if (!read) {
                return std::nullopt;
            }
            replyReady.pop_front();
            repliesReadAt = std::max(repliesReadAt, *read);
        }
    }
    // A last request whose reply was never read still counts its wire time.
    result.totalUs = std::max(repliesReadAt, wireFree);
    result.swdAfter = swd;
    return result;
}

}  // namespace qz::bench
