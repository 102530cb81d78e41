// The benchmark's targets, judged from the figures a run measured: each target with the measured
// figure and met, not met or not measured by this run (the other of --peers and --kinds measures it).
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace qz::bench {

// SRAM write or read of ours on HID full speed, link and wire only (waits apart).
struct HidSramFigures {
    double msPerKb = 0;
    double waitMsPerKb = 0;
    std::optional<double> pyOcdMsPerKb;  // empty when pyOCD is not installed or failed
    double inFlightCeilingMsPerKb = 0;
};

// The classic controller's program on HID full speed.
struct ClassicProgramFigures {
    double msPerKb = 0;  // link and wire
    double flashMs = 0;
    double waitMs = 0;
};

// SRAM write or read on the bulk probe at full speed: link and wire against the lower ceiling.
struct BulkSramFigures {
    double kbPerSecond = 0;
    double ceilingKbPerSecond = 0;
    double waitMs = 0;
};

// Program requests per KB of one controller kind, and its link + wire time per KB (priced with
// its requests in flight on HID full speed and bulk full speed; flash busy and fixed waits apart).
struct KindRequests {
    std::string kind;
    bool riscv = false;
    bool qspi = false;
    std::optional<double> hid;
    std::optional<double> bulk;
    std::optional<double> hidLinkWireMsPerKb;
    std::optional<double> bulkLinkWireMsPerKb;
};

// Host CPU per MB and the heap held at its peak of one operation at 64 KB and 1 MB; the CPU also
// in reference units (reference_work.h), the figure the target is judged by.
struct OperationFootprint {
    double cpuMsPerMb64 = 0;
    double cpuMsPerMb1024 = 0;
    std::optional<uint64_t> heapPeakBytes64;  // empty where the heap is not counted
    std::optional<uint64_t> heapPeakBytes1024;
    std::optional<double> cpuUnitsPerMb64;  // empty when the reference workload failed
    std::optional<double> cpuUnitsPerMb1024;
};

struct HostFootprint {
    OperationFootprint program;
    OperationFootprint read;
    std::optional<double> referenceMsPerRoundTrip;  // the median of the passes
    std::string referenceError;                     // why it is empty
};

struct TargetFigures {
    std::string conditions;  // what the run measured under, when it differs from the targets'
    std::optional<HidSramFigures> hidWrite;
    std::optional<HidSramFigures> hidRead;
    std::optional<ClassicProgramFigures> classicProgram;
    std::optional<BulkSramFigures> bulkWrite;
    std::optional<BulkSramFigures> bulkRead;
    std::vector<KindRequests> kinds;  // empty: not measured
    std::optional<HostFootprint> footprint;
    bool peersRun = false;  // the run was --peers (else --kinds): where the others are measured
};

enum class Verdict : uint8_t { Met, NotMet, NotMeasured };

struct TargetRow {
    std::string target;
    std::string measured;
    Verdict verdict = Verdict::NotMeasured;
};

// The limits.
inline constexpr double kOursOverPyOcdLimit = 1.02;
inline constexpr double kOverInFlightCeilingLimit = 1.05;
inline constexpr double kClassicProgramMsPerKbLimit = 34.0;
inline constexpr double kArmProgramRequestsPerKbLimit = 30.0;
inline constexpr double kQspiProgramRequestsPerKbLimit = 36.0;
inline constexpr double kRiscvHidRequestsPerKbLimit = 76.0;
inline constexpr double kRiscvBulkRequestsPerKbLimit = 47.0;
// RISC-V program, link + wire: on HID full speed; on bulk full speed a share of the figure before
// the debug-module scans were kept in flight.
inline constexpr double kRiscvHidLinkWireMsPerKbLimit = 90.0;
inline constexpr double kRiscvBulkLinkWireMsPerKbBefore = 14.07;
inline constexpr double kRiscvBulkLinkWireShareLimit = 0.60;
inline constexpr double kBulkShareOfCeilingLimit = 0.85;
// Host CPU per MB at 1 MB before requests were kept in flight (commit 9ae1c6f), in reference
// units: the median of 24 runs of its bench, each over the reference measured beside it, in three
// sessions of interleaved runs (bench/README.md, "Host CPU before and after"); and the margin the
// median of the footprint's three passes still moves by between runs.
inline constexpr double kProgramCpuUnitsPerMbBefore = 53400.0;
inline constexpr double kReadCpuUnitsPerMbBefore = 35400.0;
inline constexpr double kCpuNoiseMargin = 1.10;
// Flat: the heap at 1 MB holds at most this much more than at 64 KB (it must not grow with the image).
inline constexpr uint64_t kHeapGrowthLimitBytes = 64 * 1024;

std::vector<TargetRow> JudgeTargets(const TargetFigures& figures);
void PrintTargets(std::FILE* out, const TargetFigures& figures, const std::vector<TargetRow>& rows);
// One JSON array of {target, measured, verdict}.
void PrintTargetsJson(std::FILE* out, const std::vector<TargetRow>& rows);
// One JSON object: the reference and each operation's CPU in ms and in reference units, and heap.
void PrintFootprintJson(std::FILE* out, const HostFootprint& footprint);
const char* VerdictName(Verdict verdict);

}  // namespace qz::bench
