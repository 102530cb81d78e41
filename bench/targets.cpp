/*
 * Turns the figures of one benchmark run into rows of target, measured text and verdict, then
 * prints them as text or JSON. JudgeTargets calls one helper per group of targets, and each helper
 * appends to the same vector, so the order of the calls is the order of the report. A figure the
 * run lacks still yields a row, marked not measured and with a reason, so a gap can't pass for a
 * success. Verdicts come from the unrounded figures; the rounded ones appear just in the text. The
 * printers take finished rows or footprints and judge nothing.
 */
#include "bench/targets.h"

#include "bench/json_text.h"

#include <cstdarg>

namespace qz::bench {

namespace {

// The result is cut at 255 characters, which bounds rows that carry a kind name of any length. The
// arguments are C varargs, so a std::string must be passed through c_str() and each type must
// match its conversion.
std::string Format(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Knows two outcomes; a caller with no usable figure must choose NotMeasured itself before it gets
// here.
Verdict Judge(bool met) {
    return met ? Verdict::Met : Verdict::NotMet;
}

// Names the opposite run: with peersRun set, a missing figure is one that --kinds supplies, and
// the other way round.
const char* OtherRun(const TargetFigures& f) {
    return f.peersRun ? "measured by qz_bench --kinds" : "measured by qz_bench --peers";
}

// Adds two rows on every path, one against pyOCD and one against the ceiling. They are judged
// apart, so a missing pyOCD leaves the ceiling verdict intact. Less time is better: 10.1 ms/KB
// beside pyOCD's 10.0 is 1.010 x and meets the 1.02 limit, 10.3 is 1.030 x and does not.
void HidSramRows(std::vector<TargetRow>& rows, const char* what, const std::optional<HidSramFigures>& f,
                 const TargetFigures& all) {
    const std::string pyOcdTarget =
        Format("%s, link + wire <= %.2f x pyOCD (HID)", what, kOursOverPyOcdLimit);
    const std::string ceilingTarget = Format("%s, link + wire within %.0f%% of the in-flight ceiling", what,
                                             (kOverInFlightCeilingLimit - 1) * 100);
    if (!f) {
        rows.push_back({pyOcdTarget, OtherRun(all), Verdict::NotMeasured});
        rows.push_back({ceilingTarget, OtherRun(all), Verdict::NotMeasured});
        return;
    }
    // The test for a positive figure also keeps the division below from a zero divisor.
    if (f->pyOcdMsPerKb && *f->pyOcdMsPerKb > 0) {
        const double ratio = f->msPerKb / *f->pyOcdMsPerKb;
        rows.push_back({pyOcdTarget,
                        Format("%.2f ms/KB, pyOCD %.2f: %.3f x; waits %.2f ms/KB beside", f->msPerKb,
                               *f->pyOcdMsPerKb, ratio, f->waitMsPerKb),
                        Judge(ratio <= kOursOverPyOcdLimit)});
    } else {
        rows.push_back({pyOcdTarget, "pyOCD did not run (not installed or failed)", Verdict::NotMeasured});
    }
    // Zero stands for "no ratio". It needs the check in the verdict below, because a plain 0 <=
    // 1.05 would count as met.
    const double share = f->inFlightCeilingMsPerKb > 0 ? f->msPerKb / f->inFlightCeilingMsPerKb : 0;
    rows.push_back({ceilingTarget,
                    Format("%.2f ms/KB, ceiling %.2f: %.3f x", f->msPerKb, f->inFlightCeilingMsPerKb, share),
                    share > 0 ? Judge(share <= kOverInFlightCeilingLimit) : Verdict::NotMeasured});
}

// Here more is better, so the comparison is the reverse of the HID rows: 900 KB/s under a ceiling
// of 1000 is 90.0% and meets the 85% limit. A zero share again means there was nothing to compare.
void BulkSramRow(std::vector<TargetRow>& rows, const char* what, const std::optional<BulkSramFigures>& f,
                 const TargetFigures& all) {
    const std::string target = Format("%s over bulk, full speed: link + wire >= %.0f%% of the lower ceiling",
                                      what, kBulkShareOfCeilingLimit * 100);
    if (!f) {
        // A --peers run is the one that measures bulk SRAM, so pointing to the other run would
        // mislead there; the row says that the session was absent instead.
        rows.push_back(
            {target, all.peersRun ? "no bulk session in this run" : OtherRun(all), Verdict::NotMeasured});
        return;
    }
    const double share = f->ceilingKbPerSecond > 0 ? f->kbPerSecond / f->ceilingKbPerSecond : 0;
    rows.push_back({target,
                    Format("%.1f KB/s of %.1f: %.1f%%; waits %.0f ms beside", f->kbPerSecond,
                           f->ceilingKbPerSecond, share * 100, f->waitMs),
                    share > 0 ? Judge(share >= kBulkShareOfCeilingLimit) : Verdict::NotMeasured});
}

// Gives four rows for a RISC-V kind (requests and time, each on HID and bulk) and one for any
// other kind. With no kinds at all, a single row stands in for the whole group.
void KindRows(std::vector<TargetRow>& rows, const TargetFigures& f) {
    if (f.kinds.empty()) {
        rows.push_back(
            {"program requests/KB of every controller kind (HID; RISC-V also bulk), RISC-V link + wire",
             OtherRun(f), Verdict::NotMeasured});
        return;
    }
    auto row = [&](const std::string& kind, const char* transport, std::optional<double> figure,
                   double limit) {
        const std::string target =
            Format("program %s, requests/KB on %s <= %.0f", kind.c_str(), transport, limit);
        if (!figure) {
            rows.push_back({target, "FAILED or not run", Verdict::NotMeasured});
            return;
        }
        rows.push_back({target, Format("%.2f", *figure), Judge(*figure <= limit)});
    };
    // The `beside` text follows the figure and is dropped when there is none.
    auto timeRow = [&](const std::string& target, std::optional<double> figure, double limit,
                       const std::string& beside) {
        if (!figure) {
            rows.push_back({target, "FAILED or not run", Verdict::NotMeasured});
            return;
        }
        rows.push_back({target, Format("%.2f ms/KB%s", *figure, beside.c_str()), Judge(*figure <= limit)});
    };
    for (const KindRequests& k : f.kinds) {
        if (k.riscv) {
            row(k.kind, "HID", k.hid, kRiscvHidRequestsPerKbLimit);
            row(k.kind, "bulk", k.bulk, kRiscvBulkRequestsPerKbLimit);
            timeRow(Format("program %s, link + wire on HID <= %.0f ms/KB", k.kind.c_str(),
                           kRiscvHidLinkWireMsPerKbLimit),
                    k.hidLinkWireMsPerKb, kRiscvHidLinkWireMsPerKbLimit, "");
            // The limit is a share of the earlier figure: 14.07 x 0.60 = 8.442 ms/KB. The
            // percentage shown is of 14.07, not of this limit, so 7.035 ms/KB reads as 50% and is
            // met at 60% or less.
            const double bulkLimit = kRiscvBulkLinkWireMsPerKbBefore * kRiscvBulkLinkWireShareLimit;
            timeRow(
                Format("program %s, link + wire on bulk (full speed) <= %.0f%% of %.2f ms/KB before",
                       k.kind.c_str(), kRiscvBulkLinkWireShareLimit * 100, kRiscvBulkLinkWireMsPerKbBefore),
                k.bulkLinkWireMsPerKb, bulkLimit,
                k.bulkLinkWireMsPerKb
                    ? Format(": %.0f%%", *k.bulkLinkWireMsPerKb / kRiscvBulkLinkWireMsPerKbBefore * 100)
                    : "");
        } else {
            row(k.kind, "HID", k.hid,
                k.qspi ? kQspiProgramRequestsPerKbLimit : kArmProgramRequestsPerKbLimit);
        }
    }
}

std::string Kb(uint64_t bytes) {
    return Format("%.1f KB", static_cast<double>(bytes) / 1024.0);
}

// `f` must be null or point into `all.footprint`: the code past the null check dereferences that
// optional without testing it. Adds a CPU row and a heap row on every path.
void FootprintRows(std::vector<TargetRow>& rows, const char* what, const OperationFootprint* f,
                   double unitsBefore, const TargetFigures& all) {
    const std::string cpuTarget =
        Format("host CPU per MB, %s, not above the figure before requests in flight", what);
    const std::string heapTarget = Format("heap, %s, flat from 64 KB to 1 MB", what);
    if (f == nullptr) {
        rows.push_back({cpuTarget, OtherRun(all), Verdict::NotMeasured});
        rows.push_back({heapTarget, OtherRun(all), Verdict::NotMeasured});
        return;
    }
    // Milliseconds are shown for the reader but never judged, since they shift with the machine's
    // load; the verdict needs the reference units.
    std::string cpu = Format("%.0f ms at 64 KB, %.0f at 1 MB", f->cpuMsPerMb64, f->cpuMsPerMb1024);
    if (f->cpuUnitsPerMb64 && f->cpuUnitsPerMb1024) {
        cpu += Format("; %.1f k reference units at 64 KB, %.1f k at 1 MB; before %.1f k at 1 MB",
                      *f->cpuUnitsPerMb64 / 1000, *f->cpuUnitsPerMb1024 / 1000, unitsBefore / 1000);
        if (all.footprint->referenceMsPerRoundTrip) {
            cpu +=
                Format(" (reference %.2f us a round trip)", *all.footprint->referenceMsPerRoundTrip * 1000);
        }
        // Judged at 1 MB alone, with the noise margin on top: for program, 53400 x 1.10 = 58740
        // units still pass.
        rows.push_back({cpuTarget, cpu, Judge(*f->cpuUnitsPerMb1024 <= unitsBefore * kCpuNoiseMargin)});
    } else {
        const HostFootprint& footprint = *all.footprint;
        cpu += "; no reference units: " + (footprint.referenceError.empty()
                                               ? std::string("the reference did not run")
                                               : footprint.referenceError);
        rows.push_back({cpuTarget, cpu, Verdict::NotMeasured});
    }
    if (!f->heapPeakBytes64 || !f->heapPeakBytes1024) {
        rows.push_back({heapTarget, "the heap is not counted in this program", Verdict::NotMeasured});
        return;
    }
    // Growth is limited by a fixed amount, not a ratio: a peak of 200 KB at 64 KB allows up to 264
    // KB at 1 MB. A smaller peak at 1 MB passes too.
    rows.push_back(
        {heapTarget,
         "peak " + Kb(*f->heapPeakBytes64) + " at 64 KB, " + Kb(*f->heapPeakBytes1024) + " at 1 MB",
         Judge(*f->heapPeakBytes1024 <= *f->heapPeakBytes64 + kHeapGrowthLimitBytes)});
}

}  // namespace

// Returns at least 12 rows, even for figures that are all empty. The footprint pointers handed
// down refer into `f` and are used just during the call.
std::vector<TargetRow> JudgeTargets(const TargetFigures& f) {
    std::vector<TargetRow> rows;
    HidSramRows(rows, "SRAM write", f.hidWrite, f);
    HidSramRows(rows, "SRAM read", f.hidRead, f);
    const std::string programTarget =
        Format("program, classic controller, link + wire <= %.0f ms/KB (HID)", kClassicProgramMsPerKbLimit);
    if (f.classicProgram) {
        const ClassicProgramFigures& p = *f.classicProgram;
        rows.push_back({programTarget,
                        Format("%.2f ms/KB; flash busy %.0f ms and waits %.0f ms beside", p.msPerKb,
                               p.flashMs, p.waitMs),
                        Judge(p.msPerKb <= kClassicProgramMsPerKbLimit)});
    } else {
        rows.push_back({programTarget,
                        f.peersRun ? "needs the HID session on the classic part (QZ3203V1024, the default)"
                                   : OtherRun(f),
                        Verdict::NotMeasured});
    }
    KindRows(rows, f);
    BulkSramRow(rows, "SRAM write", f.bulkWrite, f);
    BulkSramRow(rows, "SRAM read", f.bulkRead, f);
    FootprintRows(rows, "program", f.footprint ? &f.footprint->program : nullptr, kProgramCpuUnitsPerMbBefore,
                  f);
    FootprintRows(rows, "read", f.footprint ? &f.footprint->read : nullptr, kReadCpuUnitsPerMbBefore, f);
    return rows;
}

// NotMeasured leaves the switch and shares the final return, which also gives a value outside the
// enumerators a name. PrintTargetsJson spells its verdicts itself, with a lower-case "not met", so
// a new verdict has to be added in both places.
const char* VerdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::Met:
            return "met";
        case Verdict::NotMet:
            return "NOT MET";
        case Verdict::NotMeasured:
            break;
    }
    return "not measured";
}

namespace {

// An empty optional becomes JSON's null, which keeps "not measured" distinct from a real zero.
std::string JsonNumber(const std::optional<double>& value) {
    return value ? Format("%.3f", *value) : "null";
}
std::string JsonNumber(const std::optional<uint64_t>& value) {
    return value ? std::to_string(*value) : "null";
}

// Writes one named member without a comma; the caller places the separators. `name` goes out
// unescaped, so it should be a plain literal.
void PrintOperationJson(std::FILE* out, const char* name, const OperationFootprint& f) {
    std::fprintf(out,
                 "\"%s\": {\"cpuMsPerMb64\": %.3f, \"cpuMsPerMb1024\": %.3f, \"cpuUnitsPerMb64\": %s, "
                 "\"cpuUnitsPerMb1024\": %s, \"heapPeakBytes64\": %s, \"heapPeakBytes1024\": %s}",
                 name, f.cpuMsPerMb64, f.cpuMsPerMb1024, JsonNumber(f.cpuUnitsPerMb64).c_str(),
                 JsonNumber(f.cpuUnitsPerMb1024).c_str(), JsonNumber(f.heapPeakBytes64).c_str(),
                 JsonNumber(f.heapPeakBytes1024).c_str());
}

}  // namespace

void PrintFootprintJson(std::FILE* out, const HostFootprint& footprint) {
    // Converted from milliseconds to microseconds to match the member's name; an empty reference
    // stays empty and prints as null.
    const std::optional<double> us = footprint.referenceMsPerRoundTrip
                                         ? std::optional<double>(*footprint.referenceMsPerRoundTrip * 1000)
                                         : std::nullopt;
    std::fprintf(out, "{\"referenceUsPerRoundTrip\": %s, ", JsonNumber(us).c_str());
    PrintOperationJson(out, "program", footprint.program);
    std::fprintf(out, ", ");
    PrintOperationJson(out, "read", footprint.read);
    std::fprintf(out, "}");
}

void PrintTargets(std::FILE* out, const TargetFigures& figures, const std::vector<TargetRow>& rows) {
    std::fprintf(out, "== targets (64 KB, HID full speed, 10 MHz unless named)%s%s\n",
                 figures.conditions.empty() ? "" : "; this run: ", figures.conditions.c_str());
    for (const TargetRow& row : rows) {
        // The width of 13 holds the longest verdict, "not measured" with 12 characters, and the
        // padded empty string indents the second line to match.
        std::fprintf(out, "   %-13s %s\n   %-13s   %s\n", VerdictName(row.verdict), row.target.c_str(), "",
                     row.measured.c_str());
    }
    std::fprintf(out, "\n");
}

void PrintTargetsJson(std::FILE* out, const std::vector<TargetRow>& rows) {
    std::fprintf(out, "[");
    for (size_t i = 0; i < rows.size(); ++i) {
        // The comma comes before each element but the first, so none trails, and no rows still
        // give a valid empty array. The texts go through JsonText because `measured` can carry an
        // error message from elsewhere.
        std::fprintf(out, "%s\n    {\"target\": \"%s\", \"measured\": \"%s\", \"verdict\": \"%s\"}",
                     i == 0 ? "" : ",", JsonText(rows[i].target).c_str(), JsonText(rows[i].measured).c_str(),
                     rows[i].verdict == Verdict::Met      ? "met"
                     : rows[i].verdict == Verdict::NotMet ? "not met"
                                                          : "not measured");
    }
    std::fprintf(out, "\n  ]");
}

}  // namespace qz::bench
