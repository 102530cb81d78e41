#include "bench/footprint_run.h"

#include "bench/bench_image.h"
#include "bench/bench_session.h"
#include "bench/reference_work.h"

#include <algorithm>
#include <vector>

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

// The middle of the passes' figures; empty when a pass has none.
std::optional<double> Median(const std::vector<std::optional<double>>& figures) {
    std::vector<double> values;
    for (const std::optional<double>& f : figures) {
        if (!f) {
            return std::nullopt;
        }
        values.push_back(*f);
    }
    if (values.empty()) {
        return std::nullopt;
    }
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One figure from several passes: the least ms (what the machine's load did not add) and the
// most heap (the heap does not follow the load; the most is the honest peak). The units are set
// apart, as the median of the passes: each is a ratio of two figures the load moves, and the
// least of them would pick a pass whose reference met a burst of other work.
void Fold(OperationFootprint& into, const OperationFootprint& pass) {
    into.cpuMsPerMb64 = std::min(into.cpuMsPerMb64, pass.cpuMsPerMb64);
    into.cpuMsPerMb1024 = std::min(into.cpuMsPerMb1024, pass.cpuMsPerMb1024);
    if (into.heapPeakBytes64 && pass.heapPeakBytes64) {
        into.heapPeakBytes64 = std::max(*into.heapPeakBytes64, *pass.heapPeakBytes64);
    }
    if (into.heapPeakBytes1024 && pass.heapPeakBytes1024) {
        into.heapPeakBytes1024 = std::max(*into.heapPeakBytes1024, *pass.heapPeakBytes1024);
    }
}

void SetMedianUnits(OperationFootprint& into, const std::vector<HostFootprint>& passes,
                    OperationFootprint HostFootprint::*operation) {
    std::vector<std::optional<double>> at64;
    std::vector<std::optional<double>> at1024;
    for (const HostFootprint& pass : passes) {
        at64.push_back((pass.*operation).cpuUnitsPerMb64);
        at1024.push_back((pass.*operation).cpuUnitsPerMb1024);
    }
    into.cpuUnitsPerMb64 = Median(at64);
    into.cpuUnitsPerMb1024 = Median(at1024);
}

// The reference of one pass: the mean of one measured before its 1 MB session and one after,
// so that a change of the machine's state during the session weighs on both alike.
std::optional<double> PassReference(const std::optional<double>& before, const std::optional<double>& after) {
    return before && after ? std::optional<double>((*before + *after) / 2) : std::nullopt;
}

}  // namespace

std::optional<HostFootprint> MeasureFootprint(const BenchOptions& options) {
    std::vector<HostFootprint> passes;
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
        passes.push_back({Of(small->program, large->program, reference),
                          Of(small->read, large->read, reference), reference,
                          reference ? std::string() : referenceError});
    }
    HostFootprint f = passes.front();
    std::vector<std::optional<double>> references;
    for (const HostFootprint& pass : passes) {
        Fold(f.program, pass.program);
        Fold(f.read, pass.read);
        references.push_back(pass.referenceMsPerRoundTrip);
        if (!pass.referenceError.empty()) {
            f.referenceError = pass.referenceError;
        }
    }
    SetMedianUnits(f.program, passes, &HostFootprint::program);
    SetMedianUnits(f.read, passes, &HostFootprint::read);
    f.referenceMsPerRoundTrip = Median(references);
    return f;
}

}  // namespace qz::bench
