#include "gui/core/probe_share_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "platform/sleep.h"

namespace qz::gui {

std::atomic<int32_t> g_probeShareState{0};
std::atomic<int32_t> g_probeShareReply{0};

namespace {

using namespace qz::platform;

constexpr int kAttempts = 5;
constexpr int kPollSliceMs = 50;  // how often a blocked accept or receive looks at the stop flag
constexpr size_t kReceiveBuffer = 100;

void CloseSocket(std::atomic<int>& socket) {
    const int fd = socket.exchange(-1);
    if (fd >= 0)
        ::close(fd);
}

}  // namespace

uint8_t AnswerClientRequest(int32_t shareState, bool idle, const std::function<int32_t()>& pauseConnection) {
    if (shareState != 2)
        return Granted;
    if (!idle)
        return Busy;
    return pauseConnection && pauseConnection() != 0 ? Granted : GrantedReleaseFailed;
}

ProbeShareServer::ProbeShareServer(ProbeShareLink& link, Hooks hooks)
    : link_(link), hooks_(std::move(hooks)) {}

ProbeShareServer::~ProbeShareServer() {
    Stop();
}

bool ProbeShareServer::Start(int listenSocket) {
    if (thread_.Started() || listenSocket < 0)
        return false;
    CloseSocket(link_.ListenSocket);
    link_.ListenSocket = listenSocket;
    return thread_.Start([this] { Run(); });
}

void ProbeShareServer::Stop() {
    thread_.Stop([this] { Shutdown(); });
    CloseSocket(link_.PeerSocket);
    CloseSocket(link_.ListenSocket);
}

void ProbeShareServer::Shutdown() {
    for (std::atomic<int>* socket : {&link_.ListenSocket, &link_.PeerSocket}) {
        const int fd = socket->load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    link_.Connected = 0;
}

void ProbeShareServer::DropPeer() {
    // Only the connection ends: the listener stays, so the next client can still be served.
    const int peer = link_.PeerSocket.load();
    if (peer >= 0)
        ::shutdown(peer, SHUT_RDWR);
    link_.Connected = 0;
}

bool ProbeShareServer::SendHandshakeByte(uint8_t byte) {
    // The link stays marked connected while a byte goes out: the user-interface thread's gate
    // reads the mark at any moment, and a passing 0 would let a command take the probe without
    // asking the peer (or end the gate's wait for an answer). A failed send drops the peer.
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const int peer = link_.PeerSocket.load();
        if (peer >= 0 && ::send(peer, &byte, 1, MSG_NOSIGNAL) == 1) {
            link_.Connected = 1;
            return true;
        }
        std::fputs("send failed", stdout);
        std::fflush(stdout);
    }
    DropPeer();
    return false;
}

bool ProbeShareServer::AcceptPeer() {
    const int listen = link_.ListenSocket.load();
    pollfd fds{listen, POLLIN, 0};
    const int ready = ::poll(&fds, 1, kPollSliceMs);
    if (ready == 0 || (ready < 0 && errno == EINTR))
        return false;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    const int fd =
        ready > 0 ? ::accept4(listen, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC) : -1;
    if (fd < 0) {
        if (thread_.StopRequested())
            return false;  // the listener was shut down for the close
        std::printf("Accept failed:%d", errno);
        std::fflush(stdout);
        link_.Connected = 0;
        platform::SleepMs(acceptRetryMs);
        return false;
    }
    // Only a program of this user on this machine's loopback address may take part; anyone else
    // is closed before a byte of theirs is read.
    if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != htonl(INADDR_LOOPBACK) || !PeerIsThisUser(fd)) {
        ::close(fd);
        return false;
    }
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
    std::printf("\nAccept client IP:[%s]\n", text);
    std::fflush(stdout);
    CloseSocket(link_.PeerSocket);
    link_.PeerSocket = fd;
    link_.Connected = 1;
    return true;
}

bool ProbeShareServer::ReceiveHandshake(uint8_t* buffer, size_t& size) {
    int failures = 0;
    uint32_t quietSince = platform::TickCountMs();
    while (failures < kAttempts && !thread_.StopRequested()) {
        const int peer = link_.PeerSocket.load();
        if (peer < 0)
            break;
        pollfd fds[2] = {{peer, POLLIN, 0}, {link_.ListenSocket.load(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, kPollSliceMs);
        if (ready < 0 && errno != EINTR)
            ++failures;
        if (ready <= 0)
            continue;
        if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
            const ssize_t n = ::recv(peer, buffer, size, 0);
            if (n > 0) {
                size = static_cast<size_t>(n);
                return true;
            }
            ++failures;  // socket error or connection closed
            continue;
        }
        if ((fds[1].revents & POLLIN) != 0 && platform::TickCountMs() - quietSince >= peerQuietMs)
            break;  // another program waits, and this one has said nothing for the bound
        if ((fds[1].revents & POLLIN) == 0)
            quietSince = platform::TickCountMs();  // alone, a peer may stay quiet for as long as it likes
    }
    DropPeer();
    return false;
}

void ProbeShareServer::Serve() {
    while (link_.Connected && !thread_.StopRequested()) {
        uint8_t buffer[kReceiveBuffer];
        size_t size = sizeof buffer;
        if (!ReceiveHandshake(buffer, size))
            break;
        // Every byte is one message; a byte that is none of them, or an answer nobody waits for,
        // changes nothing.
        for (size_t i = 0; i < size; ++i) {
            const uint8_t message = buffer[i];
            if (message == ClientRequest) {
                // Busy unless the user-interface thread answers in time.
                auto answer = std::make_shared<std::atomic<uint8_t>>(uint8_t{Busy});
                if (hooks_.runOnUiThread && hooks_.answerClientRequest) {
                    auto decide = hooks_.answerClientRequest;
                    hooks_.runOnUiThread([answer, decide] { *answer = decide(); });
                }
                if (!SendHandshakeByte(answer->load()))
                    return;
                continue;
            }
            int32_t awaited = 1;
            if (message == Granted)
                g_probeShareReply.compare_exchange_strong(awaited, 0);
            else if (message == GrantedReleaseFailed)
                g_probeShareReply.compare_exchange_strong(awaited, 3);
            else if (message == Busy)
                g_probeShareReply.compare_exchange_strong(awaited, 2);
        }
    }
}

void ProbeShareServer::Run() {
    while (!thread_.StopRequested()) {
        if (!AcceptPeer())
            continue;
        Serve();
        CloseSocket(link_.PeerSocket);
        link_.Connected = 0;
        if (thread_.StopRequested())
            break;
        if (g_probeShareState == 3 && hooks_.runOnUiThread && hooks_.reconnect)
            hooks_.runOnUiThread(hooks_.reconnect);
    }
}

bool ProbeShareServer::AskPeerForProbe(bool targetConnected, const std::function<void()>& reconnect) {
    g_probeShareReply = 1;
    if (!SendHandshakeByte(ServerRequest))
        return true;
    const uint32_t start = platform::TickCountMs();
    while (g_probeShareReply == 1) {
        if (link_.Connected == 0 || platform::TickCountMs() - start >= answerTimeoutMs)
            return true;  // no answer: as after a failed request
        platform::SleepMs(1);
    }
    if (g_probeShareReply == 2) {
        std::fputs("Another application may be using the Zorvek. Please try again later.\n", stdout);
        std::fflush(stdout);
        return false;
    }
    if (targetConnected) {
        g_probeShareState = 3;
        if (reconnect)
            reconnect();
    }
    return true;
}

}  // namespace qz::gui
