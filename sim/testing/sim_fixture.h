// Runs the simulator in-process for a test: the scenario's probes on a temporary socket, with
// QZDAP_VUSB pointing at it for as long as the fixture lives (the previous value comes back
// afterwards). The probe library in the same process then talks to these probes.
//
//   qz::sim::testing::SimFixture sim(R"({"probes": [{"transport": "hid", "serial": "A1"}]})");
//   ... call the probe library ...
//   auto writes = sim.Writes("A1");   // packets the host sent to probe A1
#pragma once

#include "sim/simulator.h"

#include <memory>
#include <string>
#include <vector>

namespace qz::sim::testing {

class SimFixture {
public:
    // Throws std::runtime_error when the scenario does not parse or the socket cannot be served.
    explicit SimFixture(const std::string& scenarioJson);
    ~SimFixture();
    SimFixture(const SimFixture&) = delete;
    SimFixture& operator=(const SimFixture&) = delete;

    const std::string& SocketPath() const { return socketPath_; }
    Simulator& Sim() { return *simulator_; }

    std::vector<TraceRecord> Trace() const { return simulator_->Trace().Records(); }
    // Packets written to the probe with this serial (all probes when empty), in order.
    std::vector<std::vector<uint8_t>> Writes(const std::string& serial = {}) const;
    // Reads of that probe with their outcomes.
    std::vector<TraceRecord> Reads(const std::string& serial = {}) const;
    void ClearTrace() { simulator_->Trace().Clear(); }

    // Device handles the host processes hold open on the bus.
    size_t OpenHandleCount();

private:
    std::string dir_;
    std::string socketPath_;
    std::unique_ptr<Simulator> simulator_;
    bool hadPreviousEnv_ = false;
    std::string previousEnv_;
};

}  // namespace qz::sim::testing
