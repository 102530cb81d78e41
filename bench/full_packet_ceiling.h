// The ceilings a measured figure is set against: a run of full DAP_TransferBlock exchanges (every
// request or reply of the data direction full) priced by the in-flight model, so that each is the
// lower of the USB link and the wire: `serial` with one exchange at a time, `inFlight` with the
// probe's packet count (DAP_Info) of requests kept in flight.
#pragma once

#include "sim/timing/link_timing.h"
#include "sim/trace/packet_trace.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace qz::bench {

// What the probe holds and what the data stream looks like.
struct CeilingShape {
    bool write = true;  // data flows host to probe
    uint32_t dapPacketBytes = 64;
    sim::ProbeTransport transport = sim::ProbeTransport::Hid;
    uint32_t packetCount = 4;  // requests the probe holds (DAP_Info)
};

struct CeilingRun {
    uint64_t requests = 0;
    uint32_t maxInFlight = 0;
    double us = 0;  // link and wire
};

struct LinkCeilings {
    CeilingRun serial;
    CeilingRun inFlight;
};

// `bytes` of data (whole words) as full exchanges with up to `depth` requests in flight.
std::vector<sim::TraceRecord> FullBlockExchanges(const CeilingShape& shape, uint32_t bytes, uint32_t depth);
// Empty when the packets do not fit the link.
std::optional<LinkCeilings> CeilingsOn(const CeilingShape& shape, uint32_t bytes,
                                       const sim::timing::LinkSpec& link,
                                       const sim::timing::SwdSettings& swd);

// The packet count the probe answered to DAP_Info (0xFE) in `trace`; `fallback` when not asked.
uint32_t ProbePacketCount(std::span<const sim::TraceRecord> trace, uint32_t fallback);

}  // namespace qz::bench
