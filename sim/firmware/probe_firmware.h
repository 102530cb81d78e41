// The simulated probe's firmware: takes one request packet, runs the command's handler and
// returns the reply packet. Behaviour lives in the command groups; this class keeps what they
// share: the probe's scenario entry, its packet size, its indicators and per-layer state.
#pragma once

#include "sim/firmware/command_table.h"
#include "sim/scenario/scenario.h"

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace qz::sim {

// CMSIS-DAP command ids used by the built-in groups.
inline constexpr uint8_t kDapInfo = 0x00;
inline constexpr uint8_t kDapHostStatus = 0x01;
inline constexpr uint8_t kDapConnect = 0x02;
inline constexpr uint8_t kDapDisconnect = 0x03;
inline constexpr uint8_t kDapQueueCommands = 0x7E;
inline constexpr uint8_t kDapExecuteCommands = 0x7F;
inline constexpr uint8_t kDapInvalid = 0xFF;
inline constexpr uint8_t kDapOk = 0x00;
inline constexpr uint8_t kDapError = 0xFF;

class ProbeFirmware {
public:
    // `packetSize` is the transport's packet: 64 on HID probes (per report), 512 on bulk.
    ProbeFirmware(const ProbeSpec& spec, uint16_t packetSize);

    // Runs one command. An unknown command answers the single byte 0xFF (DAP_Invalid).
    std::vector<uint8_t> Execute(std::span<const uint8_t> request);

    // Takes one packet as the probe's command loop does and returns the replies it releases,
    // in order. A DAP_QueueCommands packet waits unanswered until a packet of another command
    // arrives; then every waiting packet runs as DAP_ExecuteCommands (and answers as one)
    // before the new packet runs. The probe holds at most its packet count of them: one more
    // runs the queue at once, itself included. DAP_TransferAbort leaves the queue waiting.
    std::vector<std::vector<uint8_t>> Receive(std::span<const uint8_t> request);

    const ProbeSpec& Spec() const { return spec_; }
    uint16_t PacketSize() const { return packetSize_; }
    CommandTable& Commands() { return commands_; }

    // DAP_HostStatus indicators.
    bool ConnectIndicator() const { return connectIndicator_; }
    bool RunningIndicator() const { return runningIndicator_; }
    void SetIndicator(uint8_t type, bool on);

    // The port DAP_Connect selected (0 none, 1 SWD, 2 JTAG, ...); DAP_Disconnect clears it.
    uint8_t ConnectedPort() const { return connectedPort_; }
    void SetConnectedPort(uint8_t port) { connectedPort_ = port; }

    // Requests answered so far.
    uint64_t RequestCount() const { return requestCount_; }

    // Remarks of the simulated chip for the packet trace (e.g. an unmodelled register touched),
    // collected while a request runs and taken by the bus after it.
    void Note(std::string text) { notes_.push_back(std::move(text)); }
    std::vector<std::string> TakeNotes() { return std::exchange(notes_, {}); }

    // A command that restarts the probe calls this: the probe then leaves the bus after the
    // request without answering, and `comesBackAs` (none when null) appears on the bus instead.
    void RequestRestart(std::shared_ptr<const ProbeSpec> comesBackAs) {
        restartRequested_ = true;
        restartAs_ = std::move(comesBackAs);
    }
    bool RestartRequested() const { return restartRequested_; }
    std::shared_ptr<const ProbeSpec> RestartAs() const { return restartAs_; }

    // State of a later layer (wire, debug port, core, ...), made on first use and owned here, so
    // a layer keeps its data per probe without a field in this class.
    template <class T>
    T& State() {
        auto it = states_.find(std::type_index(typeid(T)));
        if (it == states_.end()) {
            it = states_.emplace(std::type_index(typeid(T)), std::make_shared<T>()).first;
        }
        return *std::static_pointer_cast<T>(it->second);
    }
    template <class T>
    void SetState(std::shared_ptr<T> state) {
        states_[std::type_index(typeid(T))] = std::move(state);
    }

private:
    ProbeSpec spec_;
    uint16_t packetSize_;
    CommandTable commands_;
    bool connectIndicator_ = false;
    bool runningIndicator_ = false;
    uint8_t connectedPort_ = 0;
    uint64_t requestCount_ = 0;
    bool restartRequested_ = false;
    std::shared_ptr<const ProbeSpec> restartAs_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    std::vector<std::string> notes_;
    std::vector<std::vector<uint8_t>> queued_;  // DAP_QueueCommands packets, as DAP_ExecuteCommands
};

}  // namespace qz::sim
