#include "bench/footprint_run.h"

#include "bench/bench_image.h"
#include "bench/bench_session.h"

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

OperationFootprint Of(const Measurement& small, const Measurement& large) {
    OperationFootprint f;
    f.cpuMsPerMb64 = CpuMsPerMb(small);
    f.cpuMsPerMb1024 = CpuMsPerMb(large);
    if (small.heapCounted && large.heapCounted) {
        f.heapPeakBytes64 = small.heapPeakBytes;
        f.heapPeakBytes1024 = large.heapPeakBytes;
    }
    return f;
}

// One figure from several passes: the least CPU (what the machine's load did not add) and the
// most heap (the heap does not follow the load; the most is the honest peak).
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

}  // namespace

std::optional<HostFootprint> MeasureFootprint(const BenchOptions& options) {
    std::optional<HostFootprint> least;
    for (int pass = 0; pass < kFootprintPasses; ++pass) {
        const auto small = MeasureSize(options, 64);
        const auto large = small ? MeasureSize(options, 1024) : std::nullopt;
        if (!small || !large) {
            return std::nullopt;
        }
        const HostFootprint f{Of(small->program, large->program), Of(small->read, large->read)};
        if (!least) {
            least = f;
        } else {
            Fold(least->program, f.program);
            Fold(least->read, f.read);
        }
    }
    return least;
}

}  // namespace qz::bench
