#include "bench/peer_report.h"

#include "bench/in_flight_model.h"

#include <algorithm>
#include <string>

namespace qz::bench {

namespace {

using sim::timing::Link;
using sim::timing::LinkKind;

constexpr uint32_t kHidReportBytes = 64;
constexpr uint8_t kTransferBlock = 0x06;
constexpr uint8_t kApWriteDrw = 0x0D;  // APnDP, A[3:2] = 0xC
constexpr uint8_t kApReadDrw = 0x0F;
constexpr uint8_t kAckOk = 0x01;

const sim::timing::LinkSpec& HidLink() {
    return Link(LinkKind::HidFullSpeed);
}

sim::TraceRecord HidRecord(sim::TraceDirection direction, std::vector<uint8_t> bytes) {
    sim::TraceRecord record;
    record.transport = sim::ProbeTransport::Hid;
    record.direction = direction;
    record.bytes = std::move(bytes);
    return record;
}

// The probe's packet count (DAP_Info) of the simulated probe: the most requests it holds.
constexpr uint32_t kProbePacketCount = 4;

// A KB-sized run of full DAP_TransferBlock exchanges, with up to `depth` requests in flight:
// what the ceilings are modelled on.
std::vector<sim::TraceRecord> FullBlockExchanges(bool write, uint32_t kb, uint32_t depth) {
    const uint32_t perPacket = write ? sim::timing::BlockWriteWordsPerPacket(kHidReportBytes)
                                     : sim::timing::BlockReadWordsPerPacket(kHidReportBytes);
    std::vector<sim::TraceRecord> requests;
    std::vector<sim::TraceRecord> replies;
    for (uint32_t words = kb * 256; words > 0;) {
        const uint32_t count = std::min(words, perPacket);
        words -= count;
        const auto lo = static_cast<uint8_t>(count & 0xFF);
        const auto hi = static_cast<uint8_t>(count >> 8);
        std::vector<uint8_t> request{0x00, kTransferBlock, 0x00, lo, hi, write ? kApWriteDrw : kApReadDrw};
        std::vector<uint8_t> reply{kTransferBlock, lo, hi, kAckOk};
        (write ? request : reply).resize((write ? 5 + 1 : 4) + 4 * count, 0xA5);
        request.resize(kHidReportBytes + 1, 0);
        reply.resize(kHidReportBytes, 0);
        requests.push_back(HidRecord(sim::TraceDirection::HostToProbe, std::move(request)));
        replies.push_back(HidRecord(sim::TraceDirection::ProbeToHost, std::move(reply)));
    }
    std::vector<sim::TraceRecord> trace;
    size_t sent = 0;
    for (size_t read = 0; read < replies.size(); ++read) {
        for (; sent < requests.size() && sent < read + std::max<uint32_t>(1, depth); ++sent) {
            trace.push_back(requests[sent]);
        }
        trace.push_back(replies[read]);
    }
    return trace;
}

struct ClientFigures {
    std::string label;
    const PeerRun* run = nullptr;
    PhaseFigures write;
    PhaseFigures read;
    uint64_t connectRequests = 0;
    uint64_t disconnectRequests = 0;
};

struct Comparison {
    uint32_t kb = 0;
    sim::timing::SwdSettings swd;
    PhaseFigures oursWrite;
    PhaseFigures oursRead;
    PhaseFigures oursProgram;
    std::vector<ClientFigures> clients;
    Ceiling writeCeiling;
    Ceiling readCeiling;
};

PhaseFigures OursFigures(const Measurement* m) {
    if (m == nullptr || !m->succeeded) {
        return {};
    }
    sim::timing::SwdSettings swd = m->swdAtStart;
    const uint32_t kb = std::max<uint32_t>(1, m->imageBytes / 1024);
    PhaseFigures f = FiguresOf(m->trace, kb, swd);
    f.waitMsPerKb = static_cast<double>(m->waitMs) / kb;
    f.msPerKb += f.waitMsPerKb;
    return f;
}

Comparison Compare(const OursBesidePeers& ours, const std::vector<PeerRun>& peers) {
    Comparison c;
    c.kb = ours.sramWrite != nullptr ? ours.sramWrite->imageBytes / 1024 : 0;
    c.swd = ours.sramWrite != nullptr ? ours.sramWrite->swdAtStart : sim::timing::SwdSettings{};
    c.oursWrite = OursFigures(ours.sramWrite);
    c.oursRead = OursFigures(ours.sramRead);
    c.oursProgram = OursFigures(ours.program);
    for (const PeerRun& run : peers) {
        ClientFigures f;
        f.run = &run;
        f.label = std::string(PeerName(run.client)) + (run.version.empty() ? "" : " " + run.version);
        if (run.status == PeerStatus::Ok) {
            sim::timing::SwdSettings swd;
            FiguresOf(run.phases.connect, 1, swd);  // the clock and idle cycles the connect set
            f.connectRequests = sim::timing::CountTrace(run.phases.connect).outPackets;
            f.write = FiguresOf(run.phases.write, c.kb, swd);
            f.read = FiguresOf(run.phases.read, c.kb, swd);
            f.disconnectRequests = sim::timing::CountTrace(run.phases.disconnect).outPackets;
        }
        c.clients.push_back(f);
    }
    c.writeCeiling = SramCeiling(true, c.kb, c.swd);
    c.readCeiling = SramCeiling(false, c.kb, c.swd);
    return c;
}

std::string Cell(const PhaseFigures& f, bool ms) {
    if (!f.present) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ms ? f.msPerKb : f.requestsPerKb);
    return text;
}

std::string RatioCell(const PhaseFigures& ours, const PhaseFigures& peer) {
    if (!ours.present || !peer.present || peer.msPerKb <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours.msPerKb / peer.msPerKb);
    return text;
}

std::string StatusCell(const ClientFigures& f) {
    switch (f.run->status) {
        case PeerStatus::Ok:
            return f.run->readBackMatches ? "yes" : "NO";
        case PeerStatus::Absent:
            return "not installed";
        case PeerStatus::Failed:
            break;
    }
    return "FAILED";
}

template <typename ClientCell>
void Row(std::FILE* out, const char* name, const std::string& ours, const Comparison& c, ClientCell client,
         const std::string& serial, const std::string& inFlight) {
    std::fprintf(out, "   %-28s %9s", name, ours.c_str());
    for (const ClientFigures& f : c.clients) {
        const std::string cell = f.run->status == PeerStatus::Ok ? client(f) : StatusCell(f);
        std::fprintf(out, " %17s", cell.c_str());
    }
    std::fprintf(out, " %9s %9s\n", serial.c_str(), inFlight.c_str());
}

// Requests per KB, milliseconds per KB and the time ratio of one direction.
void SramRows(std::FILE* out, const std::string& what, const PhaseFigures& ours, const Comparison& c,
              PhaseFigures ClientFigures::*phase, const Ceiling& ceiling) {
    for (const bool ms : {false, true}) {
        Row(
            out, (what + (ms ? ", ms/KB" : ", requests/KB")).c_str(), Cell(ours, ms), c,
            [&](const ClientFigures& f) { return Cell(f.*phase, ms); }, Cell(ceiling.serial, ms),
            Cell(ceiling.inFlight, ms));
    }
    char waits[32];
    std::snprintf(waits, sizeof waits, "%.2f", ours.waitMsPerKb);
    Row(
        out, (what + ", of it waits ms/KB").c_str(), ours.present ? waits : "-", c,
        [](const ClientFigures&) { return std::string("-"); }, "", "");
    Row(
        out, (what + ", most in flight").c_str(), ours.present ? std::to_string(ours.maxInFlight) : "-", c,
        [&](const ClientFigures& f) {
            return (f.*phase).present ? std::to_string((f.*phase).maxInFlight) : "-";
        },
        ceiling.serial.present ? std::to_string(ceiling.serial.maxInFlight) : "-",
        ceiling.inFlight.present ? std::to_string(ceiling.inFlight.maxInFlight) : "-");
    Row(
        out, (what + ", time ours/peer").c_str(), "", c,
        [&](const ClientFigures& f) { return RatioCell(ours, f.*phase); }, "", "");
}

const char* StatusName(PeerStatus status) {
    switch (status) {
        case PeerStatus::Ok:
            return "ok";
        case PeerStatus::Absent:
            return "absent";
        case PeerStatus::Failed:
            break;
    }
    return "failed";
}

void PhaseJson(std::FILE* out, const char* name, const PhaseFigures& f, const PhaseFigures* ours = nullptr) {
    std::fprintf(
        out,
        "\"%s\": {\"requestsPerKb\": %.2f, \"msPerKb\": %.2f, \"waitsMsPerKb\": %.2f, \"maxInFlight\": %u",
        name, f.requestsPerKb, f.msPerKb, f.waitMsPerKb, f.maxInFlight);
    if (ours != nullptr && ours->present && f.present && f.msPerKb > 0) {
        std::fprintf(out, ", \"timeOursOverPeer\": %.3f", ours->msPerKb / f.msPerKb);
    }
    std::fprintf(out, "}");
}

// The "sramWrite" and "sramRead" members; with `ours`, each with the time ratio ours/peer.
void SramJson(std::FILE* out, const PhaseFigures& write, const PhaseFigures& read,
              const Comparison* ours = nullptr) {
    PhaseJson(out, "sramWrite", write, ours != nullptr ? &ours->oursWrite : nullptr);
    std::fprintf(out, ", ");
    PhaseJson(out, "sramRead", read, ours != nullptr ? &ours->oursRead : nullptr);
}

std::string JsonText(const std::string& text) {
    std::string quoted;
    for (char ch : text) {
        if (ch == '"' || ch == '\\') {
            quoted += '\\';
        }
        quoted += static_cast<unsigned char>(ch) < 0x20 ? ' ' : ch;
    }
    return quoted;
}

}  // namespace

PhaseFigures FiguresOf(std::span<const sim::TraceRecord> trace, uint32_t kb, sim::timing::SwdSettings& swd) {
    PhaseFigures f;
    const auto modelled = ModelInFlight(trace, HidLink(), swd);
    if (!modelled || kb == 0) {
        return f;
    }
    swd = modelled->swdAfter;
    f.present = true;
    f.requestsPerKb = static_cast<double>(modelled->counts.requests) / kb;
    f.msPerKb = modelled->totalUs / 1000.0 / kb;
    f.maxInFlight = modelled->counts.maxInFlight;
    return f;
}

Ceiling SramCeiling(bool write, uint32_t kb, const sim::timing::SwdSettings& swd) {
    Ceiling ceiling;
    if (kb == 0) {
        return ceiling;
    }
    sim::timing::SwdSettings wire = swd;
    ceiling.serial = FiguresOf(FullBlockExchanges(write, kb, 1), kb, wire);
    wire = swd;
    ceiling.inFlight = FiguresOf(FullBlockExchanges(write, kb, kProbePacketCount), kb, wire);
    return ceiling;
}

void PrintPeerComparison(std::FILE* out, const OursBesidePeers& ours, const std::vector<PeerRun>& peers) {
    const Comparison c = Compare(ours, peers);
    std::fprintf(out,
                 "== beside OpenOCD and pyOCD: SRAM %u KB over hid (64-byte packets), SWD %.0f kHz + %u idle "
                 "cycles;\n   every trace priced on HID full speed by the same rule, with the requests its "
                 "client had in flight\n",
                 c.kb, c.swd.clockHz / 1000.0, c.swd.idleCycles);
    std::fprintf(out, "   %-28s %9s", "", "ours");
    for (const ClientFigures& f : c.clients) {
        std::fprintf(out, " %17s", f.label.c_str());
    }
    std::fprintf(out, " %9s %9s\n", "ceiling:", "");
    std::fprintf(out, "   %-28s %9s", "", "");
    for (size_t i = 0; i < c.clients.size(); ++i) {
        std::fprintf(out, " %17s", "");
    }
    std::fprintf(out, " %9s %9s\n", "serial", "in flight");
    SramRows(out, "SRAM write", c.oursWrite, c, &ClientFigures::write, c.writeCeiling);
    SramRows(out, "SRAM read", c.oursRead, c, &ClientFigures::read, c.readCeiling);
    Row(
        out, "SRAM read back matches", "yes", c, [](const ClientFigures& f) { return StatusCell(f); }, "",
        "");
    Row(
        out, "flash program, requests/KB", Cell(c.oursProgram, false), c,
        [](const ClientFigures&) { return std::string("-"); }, Cell(c.writeCeiling.serial, false),
        Cell(c.writeCeiling.inFlight, false));
    Row(
        out, "connect, requests", std::to_string(ours.connectRequests), c,
        [](const ClientFigures& f) { return std::to_string(f.connectRequests); }, "-", "-");
    Row(
        out, "disconnect, requests", std::to_string(ours.disconnectRequests), c,
        [](const ClientFigures& f) { return std::to_string(f.disconnectRequests); }, "-", "-");
    std::fprintf(
        out,
        "   connect: ours from Zorlib_Init to the end of Zorlib_RecognizeTarget; a client's up to its "
        "core halted.\n"
        "   every client is priced with the requests it really had in flight (a request sent before "
        "the previous\n"
        "   reply was read); ours includes its fixed waits (the clients' sleeps are not seen).\n"
        "   ceiling: full packets (%u words a write request, %u a read reply), the lower of link and "
        "wire;\n"
        "   serial: one exchange at a time; in flight: the probe's packet count (%u) of requests in "
        "flight.\n"
        "   flash program leaves out the flash time.\n",
        sim::timing::BlockWriteWordsPerPacket(kHidReportBytes),
        sim::timing::BlockReadWordsPerPacket(kHidReportBytes), kProbePacketCount);
    for (const ClientFigures& f : c.clients) {
        if (f.run->status != PeerStatus::Ok) {
            std::fprintf(out, "   %s: %s\n", PeerName(f.run->client), f.run->message.c_str());
        }
    }
    std::fprintf(out, "\n");
}

void PrintPeerComparisonJson(std::FILE* out, const OursBesidePeers& ours, const std::vector<PeerRun>& peers) {
    const Comparison c = Compare(ours, peers);
    std::fprintf(out, "{\"kb\": %u, \"clockKhz\": %.0f, \"link\": \"%s\", \"ours\": {", c.kb,
                 c.swd.clockHz / 1000.0, HidLink().name);
    SramJson(out, c.oursWrite, c.oursRead);
    std::fprintf(out, ", ");
    PhaseJson(out, "program", c.oursProgram);
    std::fprintf(out, ", \"connectRequests\": %llu, \"disconnectRequests\": %llu}, \"clients\": [",
                 static_cast<unsigned long long>(ours.connectRequests),
                 static_cast<unsigned long long>(ours.disconnectRequests));
    for (size_t i = 0; i < c.clients.size(); ++i) {
        const ClientFigures& f = c.clients[i];
        std::fprintf(out, "%s{\"name\": \"%s\", \"version\": \"%s\", \"status\": \"%s\"", i == 0 ? "" : ", ",
                     PeerName(f.run->client), JsonText(f.run->version).c_str(), StatusName(f.run->status));
        if (f.run->status == PeerStatus::Ok) {
            std::fprintf(out, ", \"readBackMatches\": %s, ", f.run->readBackMatches ? "true" : "false");
            SramJson(out, f.write, f.read, &c);
            std::fprintf(out, ", \"connectRequests\": %llu, \"disconnectRequests\": %llu",
                         static_cast<unsigned long long>(f.connectRequests),
                         static_cast<unsigned long long>(f.disconnectRequests));
        }
        std::fprintf(out, "}");
    }
    std::fprintf(out, "], \"ceiling\": {\"serial\": {");
    SramJson(out, c.writeCeiling.serial, c.readCeiling.serial);
    std::fprintf(out, "}, \"inFlight\": {");
    SramJson(out, c.writeCeiling.inFlight, c.readCeiling.inFlight);
    std::fprintf(out, "}}}");
}

}  // namespace qz::bench
