/*
 * Programs the same image into one part of each controller kind over each chosen transport and
 * reports the cost per KB. Each pair of kind and transport gets its own session, whose measurement
 * becomes a cell. The cells of a kind are printed as soon as they are done, and are also gathered
 * into the figures that the targets are judged on after the last kind. Link and wire time, fixed
 * waits and flash time stay separable, so the target figures can leave the waits out.
 */
#include "bench/kinds_run.h"

#include "bench/bench_session.h"
#include "bench/controller_kinds.h"
#include "bench/in_flight_model.h"
#include "bench/targets.h"

#include <string>

namespace qz::bench {

namespace {

struct KindCell {
    bool ok = false;
    double requestsPerKb = 0;
    double msPerKb = 0;       // link and wire priced with the requests in flight, fixed waits included
    double waitsMsPerKb = 0;  // the fixed waits alone
    double flashMs = 0;       // the flash busy model on the controller's counted work, apart
    std::string error;
};

// The link a transport's program is priced on: HID full speed, or bulk full speed.
const sim::timing::LinkSpec& PricingLink(BenchTransport transport) {
    return sim::timing::Link(transport == BenchTransport::Hid ? sim::timing::LinkKind::HidFullSpeed
                                                              : sim::timing::LinkKind::BulkFullSpeed);
}

// A failed connect returns a cell with just its error set; a failed program still gets figures
// from the packets it sent, so readers must look at `ok` first.
KindCell ProgramOnce(const BenchOptions& options, BenchTransport transport,
                     const std::vector<uint8_t>& image) {
    KindCell cell;
    BenchSession session(options, transport);
    if (!session.Connect(static_cast<uint32_t>(image.size()), cell.error)) {
        return cell;
    }
    const Measurement m = session.Program(image);
    cell.ok = m.succeeded;
    if (!m.succeeded) {
        cell.error = m.stateText;
    }
    // Kept as a fraction, unlike the heading's whole KB: 1536 bytes divide by 1.5 here and show as
    // 1 there.
    const double kb = static_cast<double>(image.size()) / 1024.0;
    cell.requestsPerKb = static_cast<double>(CountInFlight(m.trace).requests) / kb;
    cell.flashMs = sim::timing::FlashBusyUs(m.flash, sim::timing::FlashTiming{}) / 1000.0;
    cell.waitsMsPerKb = static_cast<double>(m.waitMs) / kb;
    // Pricing starts from the wire settings the measurement recorded, not from defaults. If a
    // packet does not fit the link there is no time, and the cell keeps the waits alone.
    const auto time = ModelInFlight(m.trace, PricingLink(transport), m.swdAtStart);
    cell.msPerKb = (time ? time->totalUs / 1000.0 / kb : 0) + cell.waitsMsPerKb;
    return cell;
}

// The member pointer lets one function format each column; a failed cell reads FAILED in whichever
// is asked for.
std::string Figure(const KindCell& cell, double KindCell::*figure) {
    if (!cell.ok) {
        return "FAILED";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", cell.*figure);
    return text;
}

}  // namespace

bool RunKinds(const BenchOptions& options, const std::vector<uint8_t>& image, std::FILE* out) {
    bool allGood = true;
    const auto kb = static_cast<uint32_t>(image.size() / 1024);
    if (options.json) {
        std::fprintf(out, "{\"kb\": %u, \"kinds\": [", kb);
    } else {
        std::fprintf(
            out,
            "== program %u KB, one part of each flash controller kind: requests per KB, ms per KB (link "
            "+ wire + waits), of it waits\n",
            kb);
        std::fprintf(out, "   %-18s %-14s", "", "");
        for (BenchTransport transport : options.transports) {
            std::fprintf(out, " %-26s", TransportName(transport));
        }
        std::fprintf(out, "\n   %-18s %-14s", "kind", "part");
        for (size_t i = 0; i < options.transports.size(); ++i) {
            std::fprintf(out, " %8s %8s %8s", "req/KB", "ms/KB", "waits");
        }
        std::fprintf(out, " %10s\n", "flash ms");
    }
    bool first = true;
    TargetFigures targets;
    // The conditions text stays unset for 64 KB at 10000 kHz; a 96 KB image at that clock gives
    // "96 KB, 10000 kHz".
    if (kb != 64 || options.clockKhz != 10000) {
        targets.conditions = std::to_string(kb) + " KB, " + std::to_string(options.clockKhz) + " kHz";
    }
    for (const ControllerKind& kind : ControllerKinds()) {
        BenchOptions one = options;
        one.part = kind.part;
        std::vector<KindCell> cells;
        for (BenchTransport transport : options.transports) {
            // Runs before the `ok` test, so a failed transport does not stop the ones after it.
            cells.push_back(ProgramOnce(one, transport, image));
            allGood = allGood && cells.back().ok;
        }
        KindRequests requests;
        requests.kind = kind.name;
        requests.riscv = IsRiscvPart(kind.part);
        requests.qspi = kind.qspi;
        for (size_t i = 0; i < cells.size(); ++i) {
            // A failed cell leaves its transport's figures at their defaults. The waits come off
            // again here: 12.5 ms/KB with 2.0 of waits is recorded as 10.5.
            if (cells[i].ok) {
                const bool hid = options.transports[i] == BenchTransport::Hid;
                (hid ? requests.hid : requests.bulk) = cells[i].requestsPerKb;
                (hid ? requests.hidLinkWireMsPerKb : requests.bulkLinkWireMsPerKb) =
                    cells[i].msPerKb - cells[i].waitsMsPerKb;
            }
        }
        targets.kinds.push_back(requests);
        // The text row has one flash column, filled from the first transport listed; the JSON also
        // gives the figure for each transport.
        const double flashMs = cells.empty() ? 0 : cells.front().flashMs;
        if (options.json) {
            std::fprintf(out, "%s\n  {\"kind\": \"%s\", \"part\": \"%s\", \"flashMs\": %.1f",
                         first ? "" : ",", kind.name, kind.part, flashMs);
            for (size_t i = 0; i < cells.size(); ++i) {
                std::fprintf(out,
                             ", \"%s\": {\"ok\": %s, \"requestsPerKb\": %.2f, \"msPerKb\": %.2f, "
                             "\"waitsMsPerKb\": %.2f, \"flashMs\": %.1f}",
                             TransportName(options.transports[i]), cells[i].ok ? "true" : "false",
                             cells[i].requestsPerKb, cells[i].msPerKb, cells[i].waitsMsPerKb,
                             cells[i].flashMs);
            }
            std::fprintf(out, "}");
            // Only the JSON branch needs this, for the comma between kinds; the `continue` then
            // skips the text row.
            first = false;
            continue;
        }
        std::fprintf(out, "   %-18s %-14s", kind.name, kind.part);
        for (const KindCell& cell : cells) {
            std::fprintf(out, " %8s %8s %8s", Figure(cell, &KindCell::requestsPerKb).c_str(),
                         Figure(cell, &KindCell::msPerKb).c_str(),
                         Figure(cell, &KindCell::waitsMsPerKb).c_str());
        }
        std::fprintf(out, " %9.1f\n", flashMs);
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!cells[i].ok) {
                std::fprintf(out, "     %s: %s\n", TransportName(options.transports[i]),
                             cells[i].error.c_str());
            }
        }
    }
    // Judging waits for the last kind, since it takes the kinds together. Its result is printed
    // but does not reach the return value, which reports programming failures alone.
    const std::vector<TargetRow> rows = JudgeTargets(targets);
    if (options.json) {
        std::fprintf(out, "\n], \"targets\": ");
        PrintTargetsJson(out, rows);
        std::fprintf(out, ", \"ok\": %s}\n", allGood ? "true" : "false");
    } else {
        std::fprintf(
            out,
            "   ms/KB: the program's trace priced on HID full speed (hid) or bulk full speed (bulk) with\n"
            "   the requests it had in flight, plus its fixed waits (waits: those alone, ms/KB).\n"
            "   flash ms: the flash busy model on the controller's counted work, apart.\n\n");
        PrintTargets(out, targets, rows);
    }
    return allGood;
}

}  // namespace qz::bench
