#include "bench/footprint_run.h"

#include "bench/bench_image.h"
#include "bench/bench_session.h"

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

}  // namespace

std::optional<HostFootprint> MeasureFootprint(const BenchOptions& options) {
    const auto small = MeasureSize(options, 64);
    const auto large = small ? MeasureSize(options, 1024) : std::nullopt;
    if (!small || !large) {
        return std::nullopt;
    }
    return HostFootprint{Of(small->program, large->program), Of(small->read, large->read)};
}

}  // namespace qz::bench
