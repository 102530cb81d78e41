// The figures of one measured operation, computed from its trace under the timing model, and
// their printing.
#pragma once

#include "bench/bench_session.h"
#include "sim/timing/link_timing.h"

#include <cstdio>
#include <vector>

namespace qz::bench {

// One link's figures: the trace priced with the requests it had in flight (in_flight_model.h).
struct LinkFigures {
    const sim::timing::LinkSpec* link = nullptr;
    double linkWireUs = 0;  // link and wire
    double wireUs = 0;      // the wire's busy time
    double usbUs = 0;       // what the link adds to the wire: linkWireUs - wireUs
    double flashUs = 0;
    double waitUs = 0;
    double totalUs = 0;  // link and wire + flash busy + fixed waits
    double kbPerSecond = 0;
    // The lower of the link and the wire with full packets (full_packet_ceiling.h), one exchange
    // at a time and with the probe's packet count in flight; 0 where not modelled (JTAG).
    double serialCeilingKbPerSecond = 0;
    double inFlightCeilingKbPerSecond = 0;
    double ratio = 0;  // kbPerSecond / inFlightCeilingKbPerSecond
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
    double hostCpuMsPerMb = 0;
    std::vector<LinkFigures> links;
};

// The links a transport's packets are modelled on: HID reports on HID and bulk full speed,
// 512-byte packets on bulk full and high speed.
std::vector<sim::timing::LinkKind> LinksFor(BenchTransport transport);
// "SWD" or "JTAG".
const char* WireName(const Measurement& m);

Figures ComputeFigures(const Measurement& m, const sim::timing::FlashTiming& flashTiming);
void PrintFigures(std::FILE* out, const Measurement& m, const Figures& figures);
// The same figures as one JSON object's member of the "operations" array (no trailing comma).
void PrintFiguresJson(std::FILE* out, const Measurement& m, const Figures& figures);

}  // namespace qz::bench
