// qz_bench: programs, reads back and compares images of several sizes through the programming
// library against the in-process simulator, over HID and bulk probes, and prints per operation
// the packet counts, the modelled time under the simulator's timing model and the host CPU time.
// It measures; it asserts nothing about speed. The exit status is 1 only when an operation
// failed or read back different bytes.
#include "bench/bench_options.h"
#include "bench/bench_report.h"
#include "bench/bench_session.h"
#include "platform/sleep.h"

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

using namespace qz::bench;

// A deterministic image that is neither erased nor uniform.
std::vector<uint8_t> MakeImage(uint32_t bytes) {
    std::vector<uint8_t> image(bytes);
    uint32_t state = 0x2545F491u;
    for (uint8_t& b : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    return image;
}

// One session per image size: every run starts from a freshly connected, erased chip.
bool RunSize(const BenchOptions& options, BenchTransport transport, uint32_t kb) {
    BenchSession session(options, transport);
    std::string error;
    if (!session.Connect(kb * 1024, error)) {
        std::fprintf(stderr, "qz_bench: %s over %s: %s\n", options.part.c_str(), TransportName(transport),
                     error.c_str());
        return false;
    }
    const qz::sim::timing::FlashTiming flashTiming;
    const std::vector<uint8_t> image = MakeImage(kb * 1024);
    const Measurement program = session.Program(image);
    PrintFigures(stdout, program, ComputeFigures(program, flashTiming));
    bool matches = false;
    const Measurement read = session.ReadBack(image, matches);
    PrintFigures(stdout, read, ComputeFigures(read, flashTiming));
    std::printf("   verify: read back %s the image\n\n", matches ? "matches" : "DIFFERS FROM");
    std::fflush(stdout);
    session.Disconnect();
    return program.succeeded && read.succeeded && matches;
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    const auto options = ParseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options) {
        std::fprintf(stderr, "qz_bench: %s\n%s", error.c_str(), UsageText());
        return 2;
    }
    // Fixed waits are counted, not waited: the modelled time adds them.
    qz::platform::SetSleepScale(0.0);
    const qz::sim::timing::FlashTiming flashTiming;
    std::printf(
        "qz_bench: part %s; flash busy model: %.0f us per program write, %.0f ms per page erase, %.0f ms "
        "per mass erase\n\n",
        options->part.c_str(), flashTiming.programWriteUs, flashTiming.pageEraseUs / 1000.0,
        flashTiming.massEraseUs / 1000.0);
    bool allGood = true;
    try {
        for (BenchTransport transport : options->transports) {
            for (uint32_t kb : options->sizesKb) {
                allGood = RunSize(*options, transport, kb) && allGood;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "qz_bench: %s\n", e.what());
        return 1;
    }
    return allGood ? 0 : 1;
}
