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
    double flashMs = 0;
    std::string error;
};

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
    cell.requestsPerKb =
        static_cast<double>(CountInFlight(m.trace).requests) / (static_cast<double>(image.size()) / 1024.0);
    cell.flashMs = sim::timing::FlashBusyUs(m.flash, sim::timing::FlashTiming{}) / 1000.0;
    return cell;
}

std::string Figure(const KindCell& cell) {
    if (!cell.ok) {
        return "FAILED";
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", cell.requestsPerKb);
    return text;
}

}  // namespace

bool RunKinds(const BenchOptions& options, const std::vector<uint8_t>& image, std::FILE* out) {
    bool allGood = true;
    const auto kb = static_cast<uint32_t>(image.size() / 1024);
    if (options.json) {
        std::fprintf(out, "{\"kb\": %u, \"kinds\": [", kb);
    } else {
        std::fprintf(out, "== program %u KB, one part of each flash controller kind: requests per KB\n", kb);
        std::fprintf(out, "   %-18s %-14s", "kind", "part");
        for (BenchTransport transport : options.transports) {
            std::fprintf(out, " %8s", TransportName(transport));
        }
        std::fprintf(out, " %10s\n", "flash ms");
    }
    bool first = true;
    TargetFigures targets;
    if (kb != 64 || options.clockKhz != 10000) {
        targets.conditions = std::to_string(kb) + " KB, " + std::to_string(options.clockKhz) + " kHz";
    }
    for (const ControllerKind& kind : ControllerKinds()) {
        BenchOptions one = options;
        one.part = kind.part;
        std::vector<KindCell> cells;
        for (BenchTransport transport : options.transports) {
            cells.push_back(ProgramOnce(one, transport, image));
            allGood = allGood && cells.back().ok;
        }
        KindRequests requests{kind.name, IsRiscvPart(kind.part), kind.qspi, std::nullopt, std::nullopt};
        for (size_t i = 0; i < cells.size(); ++i) {
            if (cells[i].ok) {
                (options.transports[i] == BenchTransport::Hid ? requests.hid : requests.bulk) =
                    cells[i].requestsPerKb;
            }
        }
        targets.kinds.push_back(requests);
        const double flashMs = cells.empty() ? 0 : cells.front().flashMs;
        if (options.json) {
            std::fprintf(out, "%s\n  {\"kind\": \"%s\", \"part\": \"%s\", \"flashMs\": %.1f",
                         first ? "" : ",", kind.name, kind.part, flashMs);
            for (size_t i = 0; i < cells.size(); ++i) {
                std::fprintf(out, ", \"%s\": {\"ok\": %s, \"requestsPerKb\": %.2f}",
                             TransportName(options.transports[i]), cells[i].ok ? "true" : "false",
                             cells[i].requestsPerKb);
            }
            std::fprintf(out, "}");
            first = false;
            continue;
        }
        std::fprintf(out, "   %-18s %-14s", kind.name, kind.part);
        for (const KindCell& cell : cells) {
            std::fprintf(out, " %8s", Figure(cell).c_str());
        }
        std::fprintf(out, " %9.1f\n", flashMs);
        for (size_t i = 0; i < cells.size(); ++i) {
            if (!cells[i].ok) {
                std::fprintf(out, "     %s: %s\n", TransportName(options.transports[i]),
                             cells[i].error.c_str());
            }
        }
    }
    const std::vector<TargetRow> rows = JudgeTargets(targets);
    if (options.json) {
        std::fprintf(out, "\n], \"targets\": ");
        PrintTargetsJson(out, rows);
        std::fprintf(out, ", \"ok\": %s}\n", allGood ? "true" : "false");
    } else {
        std::fprintf(out, "   flash ms: the flash busy model on the controller's counted work.\n\n");
        PrintTargets(out, targets, rows);
    }
    return allGood;
}

}  // namespace qz::bench
