/*
 * Keeps a TCP connection to the server named in the link and trades one-byte messages about who
 * may use the probe. Run connects and calls Serve, which answers the server's requests and stores
 * its replies in ShareAnswer. RequestProbe, called from another thread, sends a request and polls
 * ShareAnswer until Serve changes it. CliConnectState records whether the target connection is
 * held or handed over.
 */
#include "cli/share_client.h"

#include "platform/sleep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace qz::cli {
namespace {

constexpr int kAttempts = 5;

}  // namespace

tcp_thread::tcp_thread(ProbeShareLink& link, CliState& state, ConsoleOut& out, Hooks hooks)
    : link_(link), state_(state), out_(out), hooks_(std::move(hooks)) {}

tcp_thread::~tcp_thread() {
    Stop();
}

bool tcp_thread::Start() {
    return thread_.Started() || thread_.Start([this] { Run(); });
}

void tcp_thread::Stop() {
    thread_.Stop([this] {
        const int client = link_.ClientSocket.load();
        // Shutdown ends the traffic but keeps the descriptor number taken, so the loop cannot meet
        // another file under it; CloseClientSocket gives it back.
        if (client >= 0)
            ::shutdown(client, SHUT_RDWR);
    });
    CloseClientSocket();
}

void tcp_thread::SetBusy(bool busy) {
    std::lock_guard<std::mutex> hold(commandLock_);
    state_.BusyFlag = busy ? 0 : 1;
}

void tcp_thread::CloseClientSocket() {
    // The exchange gives the descriptor to one caller alone, so the loop, Stop and a failed send
    // cannot close it twice.
    const int client = link_.ClientSocket.exchange(-1);
    if (client >= 0)
        ::close(client);
    link_.Connected = 0;
}

bool tcp_thread::ShareClientSend(uint8_t byte) {
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int client = link_.ClientSocket.load();
        // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE could end
        // the process.
        if (client >= 0 && ::send(client, &byte, 1, MSG_NOSIGNAL) == 1)
            return true;
        out_.Write("send failed");
    }
    CloseClientSocket();
    return false;
}

bool tcp_thread::ShareClientReceive(uint8_t* buffer, size_t& size) {
    if (platform::ReceiveShareMessage(link_.ClientSocket, buffer, size, thread_.StopFlag()))
        return true;
    CloseClientSocket();
    return false;
}

void tcp_thread::Serve() {
    while (link_.Connected && !thread_.StopRequested()) {
        uint8_t buffer[256];
        size_t size = sizeof buffer;
        if (!ShareClientReceive(buffer, size))
            break;
        switch (buffer[0]) {
            case ServerRequest: {
                uint8_t answer = Granted;
                {
                    // Held from the busy test until the release is done, so SetBusy cannot mark a
                    // command as running in between. The answer is sent after the lock is let go,
                    // so send attempts do not delay a command.
                    std::lock_guard<std::mutex> hold(commandLock_);
                    if (state_.BusyFlag == 0) {
                        answer = Busy;
                    } else if (state_.CliConnectState == kConnected) {
                        // A missing hook counts as a failed release. The state becomes handed over
                        // either way, and the answer tells the server which case it was.
                        const bool released = hooks_.disconnect && hooks_.disconnect();
                        state_.CliConnectState = kHandedOver;
                        answer = released ? Granted : GrantedReleaseFailed;
                    }
                }
                if (!ShareClientSend(answer))
                    return;
                break;
            }
            case Granted:
                state_.ShareAnswer = 0;
                break;
            default:
                // 3 is a grant whose release failed and 2 a refusal, which any unknown byte also
                // gives. RequestProbe refuses on 2 alone, so 3 proceeds as 0 does.
                state_.ShareAnswer = buffer[0] == GrantedReleaseFailed ? 3 : 2;
                break;
        }
    }
}

void tcp_thread::Run() {
    while (!thread_.StopRequested()) {
        link_.Connected = 0;
        const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(static_cast<uint16_t>(link_.Port));
        server.sin_addr.s_addr = link_.LocalAddress;
        if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            if (client >= 0)
                ::close(client);
            platform::SleepMs(connectRetryMs);
            continue;
        }
        // Stored before Connected is raised, because RequestProbe takes Connected as leave to
        // send.
        link_.ClientSocket = client;
        link_.Connected = 1;
        Serve();
        CloseClientSocket();
        if (thread_.StopRequested())
            break;
        // The window program left: take a handed-over connection back while no command runs.
        std::lock_guard<std::mutex> hold(commandLock_);
        if (state_.CliConnectState == kHandedOver && state_.BusyFlag != 0) {
            if (hooks_.reconnect && hooks_.reconnect()) {
                state_.CliConnectState = kConnected;
            } else {
                out_.Write("DisConnection.\n");
            }
        }
    }
}

ShareDecision tcp_thread::RequestProbe() {
    if (link_.Connected == 0)
        return ShareDecision::Proceed;
    // Must come before the send: Serve may store the reply before the send returns, and a later 1
    // would overwrite it and leave the loop below waiting for its timeout.
    state_.ShareAnswer = 1;
    if (!ShareClientSend(ClientRequest))
        return ShareDecision::Proceed;
    const uint32_t start = platform::TickCountMs();
    while (state_.ShareAnswer == 1) {
        if (link_.Connected == 0)
            return ShareDecision::Proceed;
        if (platform::TickCountMs() - start >= answerTimeoutMs) {
            state_.ShareAnswer = 2;
            break;
        }
        platform::SleepMs(1);
    }
    if (state_.ShareAnswer == 2)
        return ShareDecision::Refused;
    // Granted: take back a connection handed over earlier before the command runs.
    if (state_.CliConnectState == kHandedOver && hooks_.reconnect) {
        if (hooks_.reconnect()) {
            state_.CliConnectState = kConnected;
        } else {
            out_.Write("DisConnection.\n");
        }
    }
    return ShareDecision::Proceed;
}

}  // namespace qz::cli
