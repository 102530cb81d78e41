// The simulator core: a scenario's probes on a virtual bus, served on a socket. `qzsim` wraps
// it in a program; tests run it in-process (sim/testing/sim_fixture.h).
#pragma once

#include "sim/scenario/scenario.h"
#include "sim/trace/packet_trace.h"
#include "sim/usb/usb_bus.h"
#include "sim/vusb/vusb_server.h"

#include <memory>
#include <mutex>
#include <string>

namespace qz::sim {

class Simulator {
public:
    explicit Simulator(const Scenario& scenario);
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    // Writes the packet trace to `path` (the trace kept in memory: Trace().KeepInMemory).
    bool OpenTraceFile(const std::string& path);
    bool Start(const std::string& socketPath, std::string* error);
    void Stop();

    // Runs `f` on the bus while no request is being served (test controls, inspection).
    template <class F>
    auto WithBus(F&& f) {
        std::lock_guard lock(mutex_);
        return f(bus_);
    }
    PacketTrace& Trace() { return trace_; }

private:
    PacketTrace trace_;
    std::mutex mutex_;
    UsbBus bus_;
    std::unique_ptr<vusb::VusbServer> server_;
};

}  // namespace qz::sim
