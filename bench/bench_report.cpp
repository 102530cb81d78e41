#include "bench/bench_report.h"

namespace qz::bench {

namespace {

using sim::timing::LinkKind;

constexpr double kKb = 1024.0;

// The probe library's packets: reads are DAP_Transfer packets of DRW reads filling the reply
// (4 bytes a word after a 3-byte header: 15 in 64 bytes, 127 in 512); writes DAP_TransferBlock
// packets filling the request (14 and 126 words).
uint32_t LibraryReadWords(uint32_t dapPacketBytes) {
    return dapPacketBytes < 3 ? 0 : (dapPacketBytes - 3) / 4;
}

double PacketsPerKb(uint32_t words) {
    return words == 0 ? 0.0 : kKb / (4.0 * words);
}

}  // namespace

std::vector<LinkKind> LinksFor(BenchTransport transport) {
    if (transport == BenchTransport::Hid) {
        return {LinkKind::HidFullSpeed, LinkKind::BulkFullSpeed};
    }
    return {LinkKind::BulkFullSpeed, LinkKind::BulkHighSpeed};
}

Figures ComputeFigures(const Measurement& m, const sim::timing::FlashTiming& flashTiming) {
    Figures f;
    const double kb = m.imageBytes / kKb;
    f.totals = sim::timing::CountTrace(m.trace);
    if (kb > 0) {
        f.outPacketsPerKb = static_cast<double>(f.totals.outPackets) / kb;
        f.inPacketsPerKb = static_cast<double>(f.totals.inPackets) / kb;
        f.outBytesPerKb = static_cast<double>(f.totals.outBytes) / kb;
        f.inBytesPerKb = static_cast<double>(f.totals.inBytes) / kb;
        f.hostCpuMsPerMb = m.hostCpuSeconds * 1000.0 / (kb / kKb);
    }
    if (m.write) {
        f.libraryWordsPerPacket = sim::timing::BlockWriteWordsPerPacket(m.dapPacketBytes);
        f.ceilingWordsPerPacket = sim::timing::BlockWriteWordsPerPacket(m.dapPacketBytes);
    } else {
        f.libraryWordsPerPacket = LibraryReadWords(m.dapPacketBytes);
        f.ceilingWordsPerPacket = sim::timing::BlockReadWordsPerPacket(m.dapPacketBytes);
    }
    f.libraryPacketsPerKb = PacketsPerKb(f.libraryWordsPerPacket);
    f.ceilingPacketsPerKb = PacketsPerKb(f.ceilingWordsPerPacket);
    f.swdCeilingKbPerSecond = sim::timing::SwdCeilingBytesPerSecond(m.swdAtStart) / kKb;

    const double flashUs = sim::timing::FlashBusyUs(m.flash, flashTiming);
    const double waitUs = static_cast<double>(m.waitMs) * 1000.0;
    for (LinkKind kind : LinksFor(m.transport)) {
        const sim::timing::LinkSpec& link = sim::timing::Link(kind);
        const auto time = sim::timing::ModelTrace(m.trace, link, m.swdAtStart);
        if (!time) {
            continue;
        }
        LinkFigures lf;
        lf.link = &link;
        lf.time = *time;
        lf.flashUs = flashUs;
        lf.waitUs = waitUs;
        lf.totalUs = time->totalUs + flashUs + waitUs;
        lf.kbPerSecond = lf.totalUs > 0 ? kb / (lf.totalUs * 1e-6) : 0.0;
        lf.ceilingKbPerSecond = sim::timing::UsbCeilingBytesPerSecond(link, m.dapPacketBytes, m.write) / kKb;
        lf.ratio = lf.ceilingKbPerSecond > 0 ? lf.kbPerSecond / lf.ceilingKbPerSecond : 0.0;
        f.links.push_back(lf);
    }
    return f;
}

void PrintFigures(std::FILE* out, const Measurement& m, const Figures& f) {
    std::fprintf(out, "== %s %u KB over %s (%u-byte packets), ", m.operation.c_str(), m.imageBytes / 1024,
                 TransportName(m.transport), m.dapPacketBytes);
    if (m.jtag) {
        std::fprintf(out, "JTAG %.0f kHz: %s\n", m.swdAtStart.clockHz / 1000.0,
                     m.succeeded ? "ok" : "FAILED");
    } else {
        std::fprintf(out, "SWD %.0f kHz + %u idle cycles: %s\n", m.swdAtStart.clockHz / 1000.0,
                     m.swdAtStart.idleCycles, m.succeeded ? "ok" : "FAILED");
    }
    if (!m.succeeded) {
        std::fprintf(out, "   library state: %s\n", m.stateText.c_str());
    }
    if (!m.note.empty()) {
        std::fprintf(out, "   note: %s\n", m.note.c_str());
    }
    std::fprintf(out, "   DAP packets per KB: out %.2f  in %.2f    bytes per KB: out %.0f  in %.0f\n",
                 f.outPacketsPerKb, f.inPacketsPerKb, f.outBytesPerKb, f.inBytesPerKb);
    std::fprintf(out,
                 "   %s packets per KB of data: library %.2f (%u words/packet), packet ceiling %.2f (%u "
                 "words/packet)\n",
                 m.write ? "block write" : "block read", f.libraryPacketsPerKb, f.libraryWordsPerPacket,
                 f.ceilingPacketsPerKb, f.ceilingWordsPerPacket);
    std::fprintf(
        out,
        "   flash%s: %llu program writes, %llu page erases, %llu mass erases; waits: %llu sleeps, %llu ms\n",
        m.flashEstimated ? " (estimated from the image)" : "",
        static_cast<unsigned long long>(m.flash.programWrites),
        static_cast<unsigned long long>(m.flash.pageErases),
        static_cast<unsigned long long>(m.flash.massErases), static_cast<unsigned long long>(m.waitCalls),
        static_cast<unsigned long long>(m.waitMs));
    std::fprintf(out, "   %-16s %10s %9s %13s %7s %9s %9s %9s %9s\n", "link", "total ms", "KB/s",
                 "ceiling KB/s", "ratio %", "usb ms", "swd ms", "flash ms", "waits ms");
    for (const LinkFigures& lf : f.links) {
        std::fprintf(out, "   %-16s %10.1f %9.1f %13.1f %7.2f %9.1f %9.1f %9.1f %9.1f\n", lf.link->name,
                     lf.totalUs / 1000.0, lf.kbPerSecond, lf.ceilingKbPerSecond, lf.ratio * 100.0,
                     lf.time.usbUs / 1000.0, lf.time.swdUs / 1000.0, lf.flashUs / 1000.0, lf.waitUs / 1000.0);
    }
    std::fprintf(out, "   SWD wire ceiling %.1f KB/s; host CPU %.1f ms per MB\n", f.swdCeilingKbPerSecond,
                 f.hostCpuMsPerMb);
}

void PrintFiguresJson(std::FILE* out, const Measurement& m, const Figures& f) {
    std::fprintf(out,
                 "    {\"operation\": \"%s\", \"transport\": \"%s\", \"kb\": %u, \"ok\": %s, "
                 "\"requestsPerKb\": %.2f, \"repliesPerKb\": %.2f, \"waitCalls\": %llu, \"waitMs\": %llu, "
                 "\"hostCpuMsPerMb\": %.1f, \"links\": [",
                 m.operation.c_str(), TransportName(m.transport), m.imageBytes / 1024,
                 m.succeeded ? "true" : "false", f.outPacketsPerKb, f.inPacketsPerKb,
                 static_cast<unsigned long long>(m.waitCalls), static_cast<unsigned long long>(m.waitMs),
                 f.hostCpuMsPerMb);
    for (size_t i = 0; i < f.links.size(); ++i) {
        const LinkFigures& lf = f.links[i];
        std::fprintf(out,
                     "%s{\"link\": \"%s\", \"totalMs\": %.1f, \"usbMs\": %.1f, \"swdMs\": %.1f, "
                     "\"flashMs\": %.1f, \"waitsMs\": %.1f, \"kbPerSecond\": %.2f}",
                     i == 0 ? "" : ", ", lf.link->name, lf.totalUs / 1000.0, lf.time.usbUs / 1000.0,
                     lf.time.swdUs / 1000.0, lf.flashUs / 1000.0, lf.waitUs / 1000.0, lf.kbPerSecond);
    }
    std::fprintf(out, "]}");
}

}  // namespace qz::bench
