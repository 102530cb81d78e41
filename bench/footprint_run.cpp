#include "bench/footprint_run.h"

#include "bench/bench_image.h"
#include "bench/bench_session.h"
#include "bench/reference_work.h"

#include <algorithm>

namespace qz::bench {

namespace {

struct SizeFootprint {
    Measurement program;
    Measurement read;
};

double CpuMsPerMb(const Measurement& m) {
    return m.imageBytes == 0 ? 0 : m.hostCpuSeconds * 1000.0 * (1024.0 * 1024.0 / m.imageBytes);
}

std::optional<SizeFootprint> MeasureSize(const BenchOptions& options, uint32_t kb) {
    BenchSession session(options, BenchTransport::Hid);
    std::string error;
    if (!session.Connect(kb * 1024, error)) {
        return std::nullopt;
    }
    const std::vector<uint8_t> image = MakeImage(kb * 1024);
    SizeFootprint f{session.Program(image), {}};
    bool matches = false;
    f.read = session.ReadBack(image, matches);
    if (!f.program.succeeded || !matches) {
        return std::nullopt;
    }
    // The traces are not needed here; a 1 MB one is large.
    f.program.trace.clear();
    f.read.trace.clear();
    return f;
}

OperationFootprint Of(const Measurement& small, const Measurement& large,
                      const std::optional<double>& referenceMs) {
    OperationFootprint f;
    f.cpuMsPerMb64 = CpuMsPerMb(small);
    f.cpuMsPerMb1024 = CpuMsPerMb(large);
    if (referenceMs) {
        f.cpuUnitsPerMb64 = ReferenceUnits(f.cpuMsPerMb64, *referenceMs);
        f.cpuUnitsPerMb1024 = ReferenceUnits(f.cpuMsPerMb1024, *referenceMs);
    }
    if (small.heapCounted && large.heapCounted) {
        f.heapPeakBytes64 = small.heapPeakBytes;
        f.heapPeakBytes1024 = large.heapPeakBytes;
    }
    return f;
}

std::optional<double> Least(const std::optional<double>& a, const std::optional<double>& b) {
    return a && b ? std::optional<double>(std::min(*a, *b)) : std::nullopt;
}

// One figure from several passes: the least CPU (what the machine's load did not add), in ms
// and in units (each pass's units use its own reference, so the least units need not come from
// the pass with the least ms), and the most heap (the heap does not follow the load; the most
// is the honest peak).
void Fold(OperationFootprint& into, const OperationFootprint& pass) {
    into.cpuMsPerMb64 = std::min(into.cpuMsPerMb64, pass.cpuMsPerMb64);
    into.cpuMsPerMb1024 = std::min(into.cpuMsPerMb1024, pass.cpuMsPerMb1024);
    into.cpuUnitsPerMb64 = Least(into.cpuUnitsPerMb64, pass.cpuUnitsPerMb64);
    into.cpuUnitsPerMb1024 = Least(into.cpuUnitsPerMb1024, pass.cpuUnitsPerMb1024);
    if (into.heapPeakBytes64 && pass.heapPeakBytes64) {
        into.heapPeakBytes64 = std::max(*into.heapPeakBytes64, *pass.heapPeakBytes64);
    }
    if (into.heapPeakBytes1024 && pass.heapPeakBytes1024) {
        into.heapPeakBytes1024 = std::max(*into.heapPeakBytes1024, *pass.heapPeakBytes1024);
    }
}

// The reference of one pass: the mean of one measured before its 1 MB session and one after,
// so that a change of the machine's state during the session weighs on both alike.
std::optional<double> PassReference(const std::optional<double>& before, const std::optional<double>& after) {
    return before && after ? std::optional<double>((*before + *after) / 2) : std::nullopt;
}

}  // namespace

std::optional<HostFootprint> MeasureFootprint(const BenchOptions& options) {
    std::optional<HostFootprint> least;
    std::string referenceError;
    for (int pass = 0; pass < kFootprintPasses; ++pass) {
        const auto small = MeasureSize(options, 64);
        // No session is open while the reference runs: its CPU is the reference's alone.
        const auto referenceBefore = MeasureReferenceMsPerRoundTrip(referenceError);
        const auto large = small ? MeasureSize(options, 1024) : std::nullopt;
        if (!small || !large) {
            return std::nullopt;
        }
        const auto referenceAfter = MeasureReferenceMsPerRoundTrip(referenceError);
        const std::optional<double> reference = PassReference(referenceBefore, referenceAfter);
        HostFootprint f{Of(small->program, large->program, reference),
                        Of(small->read, large->read, reference), reference,
                        reference ? std::string() : referenceError};
        if (!least) {
            least = f;
        } else {
            Fold(least->program, f.program);
            Fold(least->read, f.read);
            least->referenceMsPerRoundTrip = Least(least->referenceMsPerRoundTrip, f.referenceMsPerRoundTrip);
            if (!f.referenceError.empty()) {
                least->referenceError = f.referenceError;
            }
        }
    }
    return least;
}

}  // namespace qz::bench
