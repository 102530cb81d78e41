// The comparison with the outside clients: for SRAM write and read, the requests per KB and the
// modelled time per KB of the probe library and of each client, every trace under the same HID
// full-speed model; the ratio ours/peer; the ceiling under its two assumptions; and the probe
// library's flash program, connect and disconnect beside what the clients did to connect.
#pragma once

#include "bench/bench_session.h"
#include "bench/peer_clients.h"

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

struct PhaseFigures {
    bool present = false;
    double requestsPerKb = 0;
    double msPerKb = 0;  // HID full speed, exchanges as traced
};

// The least a KB of SRAM data can cost on HID full speed with full packets (14 words a
// DAP_TransferBlock write request, 15 a read reply): `serial` with one exchange at a time, as
// the probe library and both clients work; `inFlight` with requests kept in flight (one report
// per frame each way, the wire working meanwhile).
struct Ceiling {
    PhaseFigures serial;
    PhaseFigures inFlight;
};

Ceiling SramCeiling(bool write, uint32_t kb, const sim::timing::SwdSettings& swd);
// A phase's figures: requests per KB and modelled milliseconds per KB under the HID model.
PhaseFigures FiguresOf(std::span<const sim::TraceRecord> trace, uint32_t kb, sim::timing::SwdSettings& swd);

void PrintPeerComparison(std::FILE* out, const OursBesidePeers& ours, const std::vector<PeerRun>& peers);
// The same as the "peers" member of the JSON object (no trailing comma).
void PrintPeerComparisonJson(std::FILE* out, const OursBesidePeers& ours, const std::vector<PeerRun>& peers);

}  // namespace qz::bench
