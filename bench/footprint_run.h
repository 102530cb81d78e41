// The host's footprint for the targets: host CPU per MB and the heap held at its peak, of program
// and read at 64 KB and 1 MB over the HID probe, one fresh session each, nothing printed. The
// passes are repeated and the least CPU kept: on a shared machine a single pass moves with the
// load by more than the differences it is meant to show, and the "before" figures it is judged
// against are the least of several runs too. Around each pass's 1 MB session the reference
// workload runs (reference_work.h), and the pass's CPU is also given in its units; of those the
// median pass is kept.
#pragma once

#include "bench/bench_options.h"
#include "bench/targets.h"

#include <optional>

namespace qz::bench {

inline constexpr int kFootprintPasses = 3;

// Empty when a session could not connect or an operation failed (the part's flash holds less
// than 1 MB, say).
std::optional<HostFootprint> MeasureFootprint(const BenchOptions& options);

}  // namespace qz::bench
