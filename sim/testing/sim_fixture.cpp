/*
 * Sets up a simulator on a socket in a fresh temporary folder, points the environment variable at
 * it, and undoes both in the destructor. The accessors filter the simulator's in-memory trace. The
 * environment is shared by the process, so fixtures that overlap must be destroyed in reverse
 * order to restore it.
 */
#include "sim/testing/sim_fixture.h"

#include "sim/vusb/vusb_protocol.h"

#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace qz::sim::testing {
namespace {

// Enough for every packet a test looks at since its last ClearTrace, and still bounded.
constexpr size_t kTraceRecordsKept = size_t{1} << 18;

}  // namespace

SimFixture::SimFixture(const std::string& scenarioJson) {
    std::string error;
    auto scenario = ParseScenario(scenarioJson, &error);
    if (!scenario)
        throw std::runtime_error("scenario: " + error);
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/qzsim-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        throw std::runtime_error("cannot make a temporary folder");
    dir_ = pattern;
    socketPath_ = dir_ + "/bus.sock";
    simulator_ = std::make_unique<Simulator>(*scenario);
    simulator_->Trace().KeepInMemory(kTraceRecordsKept);
    if (!simulator_->Start(socketPath_, &error)) {
        // A constructor that throws gets no destructor call, so the folder is removed here.
        rmdir(dir_.c_str());
        throw std::runtime_error(error);
    }
    // Copied before setenv, which may invalidate the pointer from getenv. An unset variable is
    // remembered apart from an empty one.
    if (const char* previous = std::getenv(vusb::kSocketEnv)) {
        hadPreviousEnv_ = true;
        previousEnv_ = previous;
    }
    setenv(vusb::kSocketEnv, socketPath_.c_str(), 1);
}

SimFixture::~SimFixture() {
    simulator_->Stop();
    if (hadPreviousEnv_) {
        setenv(vusb::kSocketEnv, previousEnv_.c_str(), 1);
    } else {
        unsetenv(vusb::kSocketEnv);
    }
    // rmdir removes only an empty folder, hence after Stop.
    rmdir(dir_.c_str());
}

std::vector<std::vector<uint8_t>> SimFixture::Writes(const std::string& serial) const {
    std::vector<std::vector<uint8_t>> writes;
    for (const TraceRecord& r : Trace()) {
        if (r.direction == TraceDirection::HostToProbe && (serial.empty() || r.serial == serial)) {
            writes.push_back(r.bytes);
        }
    }
    return writes;
}

std::vector<TraceRecord> SimFixture::Reads(const std::string& serial) const {
    std::vector<TraceRecord> reads;
    for (const TraceRecord& r : Trace()) {
        if (r.direction == TraceDirection::ProbeToHost && (serial.empty() || r.serial == serial))
            reads.push_back(r);
    }
    return reads;
}

size_t SimFixture::OpenHandleCount() {
    return simulator_->WithBus([](UsbBus& bus) { return bus.OpenHandleCount(); });
}

}  // namespace qz::sim::testing
