// The console's half of the probe-sharing handshake with a window program: one-byte messages over
// TCP. The program builds the link and the client thread at start-up and never starts the thread,
// so no request is ever sent and every command proceeds; tests start it against a loopback server.
#pragma once

#include "cli/cli_state.h"
#include "cli/console_out.h"
#include "platform/probe_share.h"
#include "platform/stoppable_thread.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>

namespace qz::cli {

// The handshake's messages and link record, shared with the window program.
using platform::ProbeShareLink;
using platform::ProbeShareMessage;
using enum platform::ProbeShareMessage;

// What the request before a command decided.
enum class ShareDecision { Proceed, Refused };

// The client thread (`tcp_thread` of the console).
class tcp_thread {
public:
    struct Hooks {
        std::function<bool()> disconnect;  // releases the target connection (Zorlib_DisConnect)
        std::function<bool()> reconnect;   // takes it back (ConnectTarget)
    };

    tcp_thread(ProbeShareLink& link, CliState& state, ConsoleOut& out, Hooks hooks);
    ~tcp_thread();  // stops and joins

    // Starts and stops the client loop; the program never calls Start.
    bool Start();
    void Stop();
    bool Started() const { return thread_.Started(); }

    // The main thread marks a command as running (BusyFlag 0) or finished (BusyFlag 1). The mark
    // and the loop's release of the connection exclude each other, so the library is never
    // released under a running command.
    void SetBusy(bool busy);

    // The request before a command (also before `connect`): Proceed when the link is down, the
    // request cannot be sent, the answer is a grant, or the link drops while waiting; Refused on
    // any other answer or when none comes within `answerTimeoutMs`.
    ShareDecision RequestProbe();

    // Up to 5 attempts each; after the fifth failure the socket is closed and Connected = 0.
    bool ShareClientSend(uint8_t byte);
    bool ShareClientReceive(uint8_t* buffer, size_t& size);

    // Bounds of the design's unbounded waits.
    uint32_t connectRetryMs = 500;
    uint32_t answerTimeoutMs = 10000;

private:
    void Run();
    void Serve();  // one server connection
    void CloseClientSocket();

    ProbeShareLink& link_;
    CliState& state_;
    ConsoleOut& out_;
    Hooks hooks_;
    std::mutex commandLock_;
    platform::StoppableThread thread_;  // last: stopped before the members its loop uses go
};

}  // namespace qz::cli
