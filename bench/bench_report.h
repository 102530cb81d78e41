// The figures of one measured operation, computed from its trace under the timing model, and
// their printing.
#pragma once

#include "bench/bench_session.h"
#include "sim/timing/link_timing.h"

#include <cstdio>
#include <vector>

namespace qz::bench {

struct LinkFigures {
    const sim::timing::LinkSpec* link = nullptr;
    sim::timing::ModelledTime time;
    double flashUs = 0;
    double waitUs = 0;
    double totalUs = 0;  // link + flash busy + fixed waits
    double kbPerSecond = 0;
    double ceilingKbPerSecond = 0;  // USB ceiling for this packet size and data direction
    double ratio = 0;
};

struct Figures {
    sim::timing::TraceTotals totals;
    double outPacketsPerKb = 0;
    double inPacketsPerKb = 0;
    double outBytesPerKb = 0;
    double inBytesPerKb = 0;
    uint32_t libraryWordsPerPacket = 0;  // what the probe library puts in one block packet
    uint32_t ceilingWordsPerPacket = 0;  // what fits the packet
    double libraryPacketsPerKb = 0;
    double ceilingPacketsPerKb = 0;
    double swdCeilingKbPerSecond = 0;
    double hostCpuMsPerMb = 0;
    std::vector<LinkFigures> links;
};

// The links a transport's packets are modelled on: HID reports on HID and bulk full speed,
// 512-byte packets on bulk full and high speed.
std::vector<sim::timing::LinkKind> LinksFor(BenchTransport transport);

Figures ComputeFigures(const Measurement& m, const sim::timing::FlashTiming& flashTiming);
void PrintFigures(std::FILE* out, const Measurement& m, const Figures& figures);
// The same figures as one JSON object's member of the "operations" array (no trailing comma).
void PrintFiguresJson(std::FILE* out, const Measurement& m, const Figures& figures);

}  // namespace qz::bench
