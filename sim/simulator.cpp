/*
 * Serves a scenario's virtual USB bus to socket clients: the server's two callbacks and WithBus
 * lock the same mutex, so they use the bus one at a time.
 */
#include "sim/simulator.h"

namespace qz::sim {

Simulator::Simulator(const Scenario& scenario) : bus_(scenario, &trace_) {}

Simulator::~Simulator() {
    Stop();
}

bool Simulator::OpenTraceFile(const std::string& path) {
    return trace_.OpenFile(path);
}

bool Simulator::Start(const std::string& socketPath, std::string* error) {
    server_ = std::make_unique<vusb::VusbServer>(
        [this](uint32_t connection, const vusb::Message& request) {
            std::lock_guard lock(mutex_);
            return bus_.Handle(connection, request);
        },
        [this](uint32_t connection) {
            std::lock_guard lock(mutex_);
            bus_.DropConnection(connection);
        });
    if (!server_->Start(socketPath, error)) {
        server_.reset();
        return false;
    }
    return true;
}

void Simulator::Stop() {
    // There is no server before a successful Start or after an earlier Stop, and the destructor
    // calls this in either case.
    if (server_)
        server_->Stop();
    server_.reset();
}

}  // namespace qz::sim
