// The comparison with the outside clients: for SRAM write and read, the requests per KB and the
// modelled time per KB of the probe library and of each client, every trace under the same HID
// full-speed model; the ratio ours/peer; the ceiling under its two assumptions; and the probe
// library's flash program, connect and disconnect beside what the clients did to connect.
#pragma once

#include "bench/bench_session.h"
#include "bench/peer_clients.h"
#include "bench/targets.h"

#include <cstdio>
#include <vector>

namespace qz::bench {

struct OursBesidePeers {
    const Measurement* sramWrite = nullptr;
    const Measurement* sramRead = nullptr;
    const Measurement* program = nullptr;
    uint64_t connectRequests = 0;
    uint64_t disconnectRequests = 0;
};

// Every trace is priced with the requests its client really had in flight (in_flight_model.h).
struct PhaseFigures {
    bool present = false;
    double requestsPerKb = 0;
    double msPerKb = 0;        // HID full speed, exchanges as traced, fixed waits included
    double waitMsPerKb = 0;    // the fixed waits alone (ours only: the clients' sleeps are not seen)
    uint32_t maxInFlight = 0;  // the most requests the client had in flight at once
};

// The least a KB of SRAM data can cost on HID full speed with full packets (14 words a
// DAP_TransferBlock write request, 15 a read reply), each the lower of the link and the wire:
// `serial` with one exchange at a time; `inFlight` with the probe's packet count (DAP_Info) of
// requests kept in flight.
struct Ceiling {
    PhaseFigures serial;
    PhaseFigures inFlight;
};

Ceiling SramCeiling(bool write, uint32_t kb, const sim::timing::SwdSettings& swd, uint32_t packetCount);
// A phase's figures: requests per KB and modelled milliseconds per KB under the HID model.
PhaseFigures FiguresOf(std::span<const sim::TraceRecord> trace, uint32_t kb, sim::timing::SwdSettings& swd);

// Ours beside pyOCD and the in-flight ceiling, SRAM write or read, link and wire only (the
// waits apart), for the targets; empty when ours did not run.
std::optional<HidSramFigures> SramTargetFigures(const OursBesidePeers& ours,
                                                const std::vector<PeerRun>& peers, bool write);

void PrintPeerComparison(std::FILE* out, const OursBesidePeers& ours, const std::vector<PeerRun>& peers);
// The same as the "peers" member of the JSON object (no trailing comma).
void PrintPeerComparisonJson(std::FILE* out, const OursBesidePeers& ours, const std::vector<PeerRun>& peers);

}  // namespace qz::bench
