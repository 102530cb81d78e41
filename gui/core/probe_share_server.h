// The window program's half of the probe-sharing handshake: the server loop that answers a
// console programmer's requests for the probe, and the exchange by which a Target command asks
// the console for it. Only programs of this user on this machine are served, one at a time; bytes
// that are not an expected message are ignored. The program builds the link and this object but never starts
// the loop, so no listening socket exists and the gate always proceeds; tests start it on a loopback
// listener.
//
// The loop never calls the target object or a widget itself: what needs them runs on the
// user-interface thread through the runOnUiThread hook.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/probe_share.h"
#include "platform/stoppable_thread.h"

namespace qz::gui {

// 0 no target connection held, 2 this program holds one, 3 taken back after a hand-over.
extern std::atomic<int32_t> g_probeShareState;
// The gate's answer slot: 1 waiting, 0 granted, 3 granted although the release failed, 2 refused.
extern std::atomic<int32_t> g_probeShareReply;

// The answer to a console's ClientRequest, on the user-interface thread: while this program holds
// a target connection (state 2) and runs no command (`idle`), it releases the connection
// (`pauseConnection`, non-zero when released) and grants; while a command runs it is Busy;
// holding nothing, it grants.
uint8_t AnswerClientRequest(int32_t shareState, bool idle, const std::function<int32_t()>& pauseConnection);

class ProbeShareServer {
public:
    struct Hooks {
        // Runs the function on the user-interface thread and waits for it; false when it did not
        // run within the bound (a busy or closing window).
        std::function<bool(std::function<void()>)> runOnUiThread;
        // On the user-interface thread: the answer to a ClientRequest (Granted,
        // GrantedReleaseFailed or Busy), releasing the connection where the rules say so.
        std::function<uint8_t()> answerClientRequest;
        // On the user-interface thread, after a client left while the state is 3.
        std::function<void()> reconnect;
    };

    ProbeShareServer(platform::ProbeShareLink& link, Hooks hooks);
    ~ProbeShareServer();  // stops and joins

    // Serves on `listenSocket` (a bound, listening TCP socket the link then owns).
    bool Start(int listenSocket);
    // Shuts the sockets down and joins the thread.
    void Stop();
    bool Started() const { return thread_.Started(); }

    // Up to 5 attempts each; after the fifth failure the connection is shut down (the listener
    // stays).
    bool SendHandshakeByte(uint8_t byte);
    // The peer's next bytes; false, dropping the peer, when it left, the server stops, or it was
    // quiet for peerQuietMs while another program waits to connect.
    bool ReceiveHandshake(uint8_t* buffer, size_t& size);

    // The gate's exchange: sends ServerRequest and waits at most `answerTimeoutMs` for the
    // peer's answer. Refused only on Busy; a failed send, no answer in time or a dropped link
    // proceed. After a grant while a target is connected (`targetConnected`): state 3 and
    // `reconnect`, on the calling (user-interface) thread.
    bool AskPeerForProbe(bool targetConnected, const std::function<void()>& reconnect);

    uint32_t answerTimeoutMs = 3000;  // bound of the gate's wait and of the loop's UI answer
    uint32_t acceptRetryMs = 100;     // pause after a failed accept
    // A peer quiet this long is dropped when another program waits to connect: one silent
    // client never keeps the others out.
    uint32_t peerQuietMs = 3000;

private:
    void Run();
    bool AcceptPeer();
    void Serve();
    void Shutdown();
    void DropPeer();

    platform::ProbeShareLink& link_;
    Hooks hooks_;
    platform::StoppableThread thread_;  // last: stopped before the members its loop uses go
};

}  // namespace qz::gui
