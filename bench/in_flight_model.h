// Prices a packet trace with the requests the client really had in flight: a request that went
// out before the previous reply was read is in flight beside it. Each request may leave once
// every reply read before it in the trace has arrived; the probe works its requests in order on
// the wire; each message waits for its link slot (HID: one report per frame each way; bulk: the
// frame's packet slots, both directions sharing them). A serial trace prices as the serial model.
#pragma once

#include "sim/timing/link_timing.h"
#include "sim/trace/packet_trace.h"

#include <cstdint>
#include <optional>
#include <span>

namespace qz::bench {

struct InFlightCounts {
    uint64_t requests = 0;
    uint64_t replies = 0;     // reads that delivered a reply (notes and empty polls are none)
    uint64_t overlapped = 0;  // requests sent while an earlier reply was still unread
    uint32_t maxInFlight = 0;
};

struct InFlightTime {
    InFlightCounts counts;
    double totalUs = 0;
    double swdUs = 0;
    sim::timing::SwdSettings swdAfter;
};

InFlightCounts CountInFlight(std::span<const sim::TraceRecord> records);
// Empty when a packet of the trace does not fit the link. `swd` starts as given.
std::optional<InFlightTime> ModelInFlight(std::span<const sim::TraceRecord> records,
                                          const sim::timing::LinkSpec& link,
                                          sim::timing::SwdSettings swd = {});

}  // namespace qz::bench
