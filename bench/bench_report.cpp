/*
 * Turns one measurement's packet trace into counts per KB and times per link, and prints them as
 * text or JSON. ComputeFigures counts the trace once, then prices it separately on each link that
 * LinksFor names for the transport, adding the same flash busy time and fixed waits to each. The
 * printers need both the measurement and the figures computed from it, since status, wire and
 * flash counts come straight from the measurement. Nothing is kept between calls.
 */
#include "bench/bench_report.h"

#include "bench/full_packet_ceiling.h"
#include "bench/in_flight_model.h"

#include <algorithm>
#include <string>

namespace qz::bench {

namespace {

using sim::timing::LinkKind;

constexpr double kKb = 1024.0;

// The probe library's packets: reads are DAP_Transfer packets of DRW reads filling the reply
// (4 bytes a word after a 3-byte header: 15 in 64 bytes, 127 in 512); writes DAP_TransferBlock
// packets filling the request (14 and 126 words).
uint32_t LibraryReadWords(uint32_t dapPacketBytes) {
    // The guard keeps the unsigned subtraction from wrapping to a huge word count when the packet
    // is smaller than its header.
    return dapPacketBytes < 3 ? 0 : (dapPacketBytes - 3) / 4;
}

double PacketsPerKb(uint32_t words) {
    // Words are 4 bytes: 15 words carry 60 bytes, so 1024 / 60 is about 17.07 packets per KB. No
    // words gives 0 instead of a division by zero.
    return words == 0 ? 0.0 : kKb / (4.0 * words);
}

// A rate cell: "-" where the figure is not modelled.
std::string Rate(double value, const char* format = "%.1f") {
    if (value <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string WireText(const Measurement& m) {
    char text[80];
    if (m.jtag) {
        std::snprintf(text, sizeof text, "JTAG %.0f kHz", m.swdAtStart.clockHz / 1000.0);
    } else {
        std::snprintf(text, sizeof text, "SWD %.0f kHz + %u idle cycles", m.swdAtStart.clockHz / 1000.0,
                      m.swdAtStart.idleCycles);
    }
    return text;
}

}  // namespace

// The order here is the order of the printed rows. The bulk targets in bench_main.cpp look for
// BulkFullSpeed in this result, so dropping it from the bulk list would leave them empty.
std::vector<LinkKind> LinksFor(BenchTransport transport) {
    if (transport == BenchTransport::Hid) {
        return {LinkKind::HidFullSpeed, LinkKind::BulkFullSpeed};
    }
    return {LinkKind::BulkFullSpeed, LinkKind::BulkHighSpeed};
}

const char* WireName(const Measurement& m) {
    return m.jtag ? "JTAG" : "SWD";
}

Figures ComputeFigures(const Measurement& m, const sim::timing::FlashTiming& flashTiming) {
    Figures f;
    const double kb = m.imageBytes / kKb;
    f.totals = sim::timing::CountTrace(m.trace);
    // An empty image leaves the per-KB figures at 0 instead of dividing by zero.
    if (kb > 0) {
        f.outPacketsPerKb = static_cast<double>(f.totals.outPackets) / kb;
        f.inPacketsPerKb = static_cast<double>(f.totals.inPackets) / kb;
        f.outBytesPerKb = static_cast<double>(f.totals.outBytes) / kb;
        f.inBytesPerKb = static_cast<double>(f.totals.inBytes) / kb;
        // Dividing KB by 1024 gives MB: 0.05 s of CPU for 64 KB is 50 ms over 0.0625 MB, or 800 ms
        // per MB.
        f.hostCpuMsPerMb = m.hostCpuSeconds * 1000.0 / (kb / kKb);
    }
    if (m.write) {
        // For writes both figures use the same formula and so agree; for reads the library's
        // packet layout and the ceiling's are counted separately.
        f.libraryWordsPerPacket = sim::timing::BlockWriteWordsPerPacket(m.dapPacketBytes);
        f.ceilingWordsPerPacket = sim::timing::BlockWriteWordsPerPacket(m.dapPacketBytes);
    } else {
        f.libraryWordsPerPacket = LibraryReadWords(m.dapPacketBytes);
        f.ceilingWordsPerPacket = sim::timing::BlockReadWordsPerPacket(m.dapPacketBytes);
    }
    f.libraryPacketsPerKb = PacketsPerKb(f.libraryWordsPerPacket);
    f.ceilingPacketsPerKb = PacketsPerKb(f.ceilingWordsPerPacket);

    // Flash busy time and waits do not depend on the link, so they are worked out once and added
    // to each row.
    const double flashUs = sim::timing::FlashBusyUs(m.flash, flashTiming);
    const double waitUs = static_cast<double>(m.waitMs) * 1000.0;
    const CeilingShape shape{
        m.write, m.dapPacketBytes,
        m.transport == BenchTransport::Hid ? sim::ProbeTransport::Hid : sim::ProbeTransport::Bulk,
        m.probePacketCount};
    for (LinkKind kind : LinksFor(m.transport)) {
        const sim::timing::LinkSpec& link = sim::timing::Link(kind);
        const auto time = ModelInFlight(m.trace, link, m.swdAtStart);
        if (!time) {
            // A link the model cannot price gets no row, so readers of f.links must search by kind
            // and not by position.
            continue;
        }
        LinkFigures lf;
        lf.link = &link;
        lf.linkWireUs = time->totalUs;
        lf.wireUs = time->swdUs;
        // What remains after the wire's busy time: 900 us in total with 700 us on the wire leaves
        // 200 us. It is held at 0 should the wire time be the larger.
        lf.usbUs = std::max(0.0, time->totalUs - time->swdUs);
        lf.flashUs = flashUs;
        lf.waitUs = waitUs;
        lf.totalUs = time->totalUs + flashUs + waitUs;
        // KB over seconds: 64 KB in 1,280,000 us is 50 KB/s. Flash and waits are part of this
        // time.
        lf.kbPerSecond = lf.totalUs > 0 ? kb / (lf.totalUs * 1e-6) : 0.0;
        // The full-packet ceilings are DAP_TransferBlock streams: the SWD wire's, not a RISC-V
        // part's DMI scans.
        const auto ceilings =
            m.jtag || m.imageBytes < 4 ? std::nullopt : CeilingsOn(shape, m.imageBytes, link, m.swdAtStart);
        // Both times are divisors and must be positive. Otherwise the ceilings and the ratio stay
        // 0, which the text output shows as "-".
        if (ceilings && ceilings->serial.us > 0 && ceilings->inFlight.us > 0) {
            lf.serialCeilingKbPerSecond = kb / (ceilings->serial.us * 1e-6);
            lf.inFlightCeilingKbPerSecond = kb / (ceilings->inFlight.us * 1e-6);
            // The rate includes flash busy time and waits while the ceiling covers link and wire
            // alone, so erasing and programming pull the ratio down. 50 KB/s against a ceiling of
            // 200 gives 0.25, printed as 25.00.
            lf.ratio = lf.kbPerSecond / lf.inFlightCeilingKbPerSecond;
        }
        f.links.push_back(lf);
    }
    return f;
}

void PrintFigures(std::FILE* out, const Measurement& m, const Figures& f) {
    std::fprintf(out, "== %s %u KB over %s (%u-byte packets), %s: %s\n", m.operation.c_str(),
                 m.imageBytes / 1024, TransportName(m.transport), m.dapPacketBytes, WireText(m).c_str(),
                 m.succeeded ? "ok" : "FAILED");
    // A failed operation still gets its figures below, computed from whatever trace it left.
    if (!m.succeeded) {
        std::fprintf(out, "   library state: %s\n", m.stateText.c_str());
    }
    if (!m.note.empty()) {
        std::fprintf(out, "   note: %s\n", m.note.c_str());
    }
    std::fprintf(out, "   DAP packets per KB: out %.2f  in %.2f    bytes per KB: out %.0f  in %.0f\n",
                 f.outPacketsPerKb, f.inPacketsPerKb, f.outBytesPerKb, f.inBytesPerKb);
    // The data references are those of DAP_TransferBlock: the SWD path's, not a RISC-V part's scans.
    if (!m.jtag) {
        std::fprintf(out,
                     "   %s packets per KB of data: library %.2f (%u words/packet), packet ceiling %.2f (%u "
                     "words/packet)\n",
                     m.write ? "block write" : "block read", f.libraryPacketsPerKb, f.libraryWordsPerPacket,
                     f.ceilingPacketsPerKb, f.ceilingWordsPerPacket);
    }
    std::fprintf(
        out,
        "   flash: %llu program writes, %llu page erases, %llu mass erases; waits: %llu sleeps, %llu ms\n",
        static_cast<unsigned long long>(m.flash.programWrites),
        static_cast<unsigned long long>(m.flash.pageErases),
        static_cast<unsigned long long>(m.flash.massErases), static_cast<unsigned long long>(m.waitCalls),
        static_cast<unsigned long long>(m.waitMs));
    const std::string wireMs = m.jtag ? "jtag ms" : "swd ms";
    // The 24-character heading spans the two ceiling columns under it, 11 + 1 + 12. These widths,
    // those of the next heading and those of the rows have to change together.
    std::fprintf(out, "   %-16s %10s %9s %24s\n", "", "", "", "ceiling KB/s");
    std::fprintf(out, "   %-16s %10s %9s %11s %12s %7s %9s %9s %9s %9s\n", "link", "total ms", "KB/s",
                 "serial", "in flight", "ratio %", "usb ms", wireMs.c_str(), "flash ms", "waits ms");
    for (const LinkFigures& lf : f.links) {
        std::fprintf(out, "   %-16s %10.1f %9.1f %11s %12s %7s %9.1f %9.1f %9.1f %9.1f\n", lf.link->name,
                     lf.totalUs / 1000.0, lf.kbPerSecond, Rate(lf.serialCeilingKbPerSecond).c_str(),
                     Rate(lf.inFlightCeilingKbPerSecond).c_str(),
                     lf.inFlightCeilingKbPerSecond > 0 ? Rate(lf.ratio * 100.0, "%.2f").c_str() : "-",
                     lf.usbUs / 1000.0, lf.wireUs / 1000.0, lf.flashUs / 1000.0, lf.waitUs / 1000.0);
    }
    // Adding 512 before dividing rounds the peak to the nearest KB: 1,535 bytes give 1 and 1,536
    // give 2.
    std::fprintf(
        out, "   host CPU %.1f ms per MB; heap held at its peak %s\n", f.hostCpuMsPerMb,
        m.heapCounted ? (std::to_string((m.heapPeakBytes + 512) / 1024) + " KB").c_str() : "not counted");
}

// Unlike the text form, figures that are not modelled appear as 0 here, and an uncounted heap peak
// as null so that it is not taken for zero bytes. The "swdMs" key holds the wire's time for JTAG
// as well; "wire" tells which one it was.
void PrintFiguresJson(std::FILE* out, const Measurement& m, const Figures& f) {
    std::fprintf(out,
                 "    {\"operation\": \"%s\", \"transport\": \"%s\", \"kb\": %u, \"ok\": %s, "
                 "\"requestsPerKb\": %.2f, \"repliesPerKb\": %.2f, \"waitCalls\": %llu, \"waitMs\": %llu, "
                 "\"hostCpuMsPerMb\": %.1f, \"heapPeakBytes\": %s, \"wire\": \"%s\", \"links\": [",
                 m.operation.c_str(), TransportName(m.transport), m.imageBytes / 1024,
                 m.succeeded ? "true" : "false", f.outPacketsPerKb, f.inPacketsPerKb,
                 static_cast<unsigned long long>(m.waitCalls), static_cast<unsigned long long>(m.waitMs),
                 f.hostCpuMsPerMb, m.heapCounted ? std::to_string(m.heapPeakBytes).c_str() : "null",
                 WireName(m));
    for (size_t i = 0; i < f.links.size(); ++i) {
        const LinkFigures& lf = f.links[i];
        std::fprintf(out,
                     "%s{\"link\": \"%s\", \"totalMs\": %.1f, \"usbMs\": %.1f, \"swdMs\": %.1f, "
                     "\"flashMs\": %.1f, \"waitsMs\": %.1f, \"kbPerSecond\": %.2f, "
                     "\"ceilingSerialKbPerSecond\": %.2f, \"ceilingInFlightKbPerSecond\": %.2f}",
                     i == 0 ? "" : ", ", lf.link->name, lf.totalUs / 1000.0, lf.usbUs / 1000.0,
                     lf.wireUs / 1000.0, lf.flashUs / 1000.0, lf.waitUs / 1000.0, lf.kbPerSecond,
                     lf.serialCeilingKbPerSecond, lf.inFlightCeilingKbPerSecond);
    }
    std::fprintf(out, "]}");
}

}  // namespace qz::bench
