#include "bench/footprint_run.h"

#include "bench/bench_image.h"
#include "bench/bench_session.h"

#include <algorithm>

namespace qz::bench {

namespace {

struct SizeFootprint {
    double programCpuMsPerMb = 0;
    double readCpuMsPerMb = 0;
    bool heapCounted = false;
    uint64_t heapPeakBytes = 0;  // the larger of program's and read's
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
    const Measurement program = session.Program(image);
    bool matches = false;
    const Measurement read = session.ReadBack(image, matches);
    if (!program.succeeded || !matches) {
        return std::nullopt;
    }
    return SizeFootprint{CpuMsPerMb(program), CpuMsPerMb(read), program.heapCounted && read.heapCounted,
                         std::max(program.heapPeakBytes, read.heapPeakBytes)};
}

}  // namespace

std::optional<HostFootprint> MeasureFootprint(const BenchOptions& options) {
    const auto small = MeasureSize(options, 64);
    const auto large = small ? MeasureSize(options, 1024) : std::nullopt;
    if (!small || !large) {
        return std::nullopt;
    }
    HostFootprint f;
    f.programCpuMsPerMb64 = small->programCpuMsPerMb;
    f.programCpuMsPerMb1024 = large->programCpuMsPerMb;
    f.readCpuMsPerMb64 = small->readCpuMsPerMb;
    f.readCpuMsPerMb1024 = large->readCpuMsPerMb;
    if (small->heapCounted && large->heapCounted) {
        f.heapPeakBytes64 = small->heapPeakBytes;
        f.heapPeakBytes1024 = large->heapPeakBytes;
    }
    return f;
}

}  // namespace qz::bench
