/*
 * Sets the bench's own measurements beside the outside clients' runs and a computed best case, and
 * prints them as a table or as JSON. The same comparison is built for the table, the JSON and the
 * target figures. Its traces go through one pricing on the HID full speed link, with a client's
 * wire settings handed from one phase to the next. Figures that could not be worked out are marked
 * as not present, which the table shows as a dash. Our own times include fixed waits; the clients'
 * have none.
 */
#include "bench/peer_report.h"

#include "bench/full_packet_ceiling.h"
#include "bench/in_flight_model.h"
#include "bench/json_text.h"

#include <algorithm>
#include <string>

namespace qz::bench {

namespace {

using sim::timing::Link;
using sim::timing::LinkKind;

constexpr uint32_t kHidReportBytes = 64;

const sim::timing::LinkSpec& HidLink() {
    return Link(LinkKind::HidFullSpeed);
}

struct ClientFigures {
    std::string label;
    // Points into the caller's list of runs, which has to outlive the comparison.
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
    uint32_t packetCount = 0;
    Ceiling writeCeiling;
    Ceiling readCeiling;
};

// A null or failed measurement gives figures marked not present, so the table shows dashes.
PhaseFigures OursFigures(const Measurement* m) {
    if (m == nullptr || !m->succeeded) {
        return {};
    }
    sim::timing::SwdSettings swd = m->swdAtStart;
    // An image below 1 KB counts as 1 KB, which keeps the divisions below away from zero.
    const uint32_t kb = std::max<uint32_t>(1, m->imageBytes / 1024);
    PhaseFigures f = FiguresOf(m->trace, kb, swd);
    f.waitMsPerKb = static_cast<double>(m->waitMs) / kb;
    // The model sees only packets, so the waits are added here: 10.0 ms/KB of traffic and 1.5 of
    // waits make 11.5. They stay in `waitMsPerKb` too, so they can be taken off again.
    f.msPerKb += f.waitMsPerKb;
    return f;
}

Comparison Compare(const OursBesidePeers& ours, const std::vector<PeerRun>& peers) {
    Comparison c;
    // Without an SRAM write there is no size to divide by: `kb` is 0, and the clients' write and
    // read and both ceilings come out not present.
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
            // One settings object runs through connect, write and read in that order, since each
            // phase starts with the clock the one before it left. The connect is priced as 1 KB
            // just to get those settings; 0 would return before updating them.
            sim::timing::SwdSettings swd;
            FiguresOf(run.phases.connect, 1, swd);  // the clock and idle cycles the connect set
            f.connectRequests = sim::timing::CountTrace(run.phases.connect).outPackets;
            f.write = FiguresOf(run.phases.write, c.kb, swd);
            f.read = FiguresOf(run.phases.read, c.kb, swd);
            f.disconnectRequests = sim::timing::CountTrace(run.phases.disconnect).outPackets;
        }
        c.clients.push_back(f);
    }
    c.packetCount = ours.sramWrite != nullptr ? ours.sramWrite->probePacketCount : 0;
    c.writeCeiling = SramCeiling(true, c.kb, c.swd, c.packetCount);
    c.readCeiling = SramCeiling(false, c.kb, c.swd, c.packetCount);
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

// Our time over the peer's: 12 against 16 ms/KB gives 0.75, and below 1 we are quicker. Ours has
// its waits in it. A peer time of 0 gives a dash instead of a division.
std::string RatioCell(const PhaseFigures& ours, const PhaseFigures& peer) {
    if (!ours.present || !peer.present || peer.msPerKb <= 0) {
        return "-";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", ours.msPerKb / peer.msPerKb);
    return text;
}

// An Ok run can still answer NO, since finishing and reading back the same bytes are judged apart.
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

// `client` is called just for runs that are Ok; the others show their status in that column of
// each row, so the callbacks need not check it.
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
        // The joined name is a temporary that lasts until Row returns, so its pointer must not be
        // kept.
        Row(
            out, (what + (ms ? ", ms/KB" : ", requests/KB")).c_str(), Cell(ours, ms), c,
            [&](const ClientFigures& f) { return Cell(f.*phase, ms); }, Cell(ceiling.serial, ms),
            Cell(ceiling.inFlight, ms));
    }
    char waits[32];
    std::snprintf(waits, sizeof waits, "%.2f", ours.waitMsPerKb);
    // Peers get a dash and not 0 because their sleeps are not measured.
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

// A phase that is not present still prints, with zeros, and only the ratio is left out, so a
// reader must not take 0.00 for a measured time.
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

}  // namespace

// Prices one phase and moves `swd` on to the settings it ended with. When a packet does not fit
// the link or `kb` is 0, it returns figures not present and leaves `swd` as it was, so the next
// phase starts from the older settings.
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

// Builds made-up traces of full packets and prices them like real ones: once with 1 request in
// flight, once with the probe's packet count. With `kb` 4, each is built for 4096 bytes.
Ceiling SramCeiling(bool write, uint32_t kb, const sim::timing::SwdSettings& swd, uint32_t packetCount) {
    Ceiling ceiling;
    if (kb == 0) {
        return ceiling;
    }
    const CeilingShape shape{write, kHidReportBytes, sim::ProbeTransport::Hid, packetCount};
    sim::timing::SwdSettings wire = swd;
    ceiling.serial = FiguresOf(FullBlockExchanges(shape, kb * 1024, 1), kb, wire);
    // Set back, because the first pricing may have changed it and both must start alike.
    wire = swd;
    ceiling.inFlight = FiguresOf(FullBlockExchanges(shape, kb * 1024, packetCount), kb, wire);
    return ceiling;
}

// Gives the HID target figures for one direction, or nothing when our own run has no figures for
// it.
std::optional<HidSramFigures> SramTargetFigures(const OursBesidePeers& ours,
                                                const std::vector<PeerRun>& peers, bool write) {
    const Comparison c = Compare(ours, peers);
    const PhaseFigures& mine = write ? c.oursWrite : c.oursRead;
    const PhaseFigures& ceiling = write ? c.writeCeiling.inFlight : c.readCeiling.inFlight;
    if (!mine.present) {
        return std::nullopt;
    }
    HidSramFigures f;
    // Waits are taken off again and passed on separately, so traffic is compared with a ceiling
    // that has no waits either.
    f.msPerKb = mine.msPerKb - mine.waitMsPerKb;
    f.waitMsPerKb = mine.waitMsPerKb;
    f.inFlightCeilingMsPerKb = ceiling.present ? ceiling.msPerKb : 0;
    for (const ClientFigures& client : c.clients) {
        const PhaseFigures& theirs = write ? client.write : client.read;
        // A run that read back other bytes is passed over. With more than one good pyOCD run the
        // last one counts; with none the field keeps its default.
        if (client.run->client == PeerClient::PyOcd && client.run->status == PeerStatus::Ok &&
            client.run->readBackMatches && theirs.present) {
            f.pyOcdMsPerKb = theirs.msPerKb;
        }
    }
    return f;
}

void PrintPeerComparison(std::FILE* out, const OursBesidePeers& ours, const std::vector<PeerRun>& peers) {
    const Comparison c = Compare(ours, peers);
    std::fprintf(out,
                 "== beside OpenOCD and pyOCD: SRAM %u KB over hid (64-byte packets), SWD %.0f kHz + %u idle "
                 "cycles;\n   every trace priced on HID full speed by the same rule, with the requests its "
                 "client had in flight\n",
                 c.kb, c.swd.clockHz / 1000.0, c.swd.idleCycles);
    // The column widths 28, 9, 17 and 9 have to match those in Row, or the headings drift away
    // from their figures.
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
    // The flash row borrows the SRAM write ceilings; the clients have no flash phase, so they get
    // a dash.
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
        "   the simulated probe makes each reply readable when the model has it reach the host, so "
        "every client\n"
        "   keeps the queue it keeps on a real probe; each is priced with the requests it really had in "
        "flight\n"
        "   (a request sent before the previous reply was read); ours includes its fixed waits (the "
        "clients'\n"
        "   sleeps are not seen).\n"
        "   ceiling: full packets (%u words a write request, %u a read reply), the lower of link and "
        "wire;\n"
        "   serial: one exchange at a time; in flight: the probe's packet count (%u) of requests in "
        "flight.\n"
        "   flash program leaves out the flash time.\n",
        sim::timing::BlockWriteWordsPerPacket(kHidReportBytes),
        sim::timing::BlockReadWordsPerPacket(kHidReportBytes), c.packetCount);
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
        // The version is text from the client's own output, so it is escaped; the name and status
        // are constants of this program.
        std::fprintf(out, "%s{\"name\": \"%s\", \"version\": \"%s\", \"status\": \"%s\"", i == 0 ? "" : ", ",
                     PeerName(f.run->client), JsonText(f.run->version).c_str(), StatusName(f.run->status));
        // Runs that are not Ok stop at name, version and status, so a reader must test the status
        // before looking for figures.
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
    // The three braces close `inFlight`, `ceiling` and the whole object.
    std::fprintf(out, "}}}");
}

}  // namespace qz::bench
