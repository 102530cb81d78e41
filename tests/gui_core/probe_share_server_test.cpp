// The window program's probe-sharing server and its gate exchange, against a console stand-in on
// loopback: answers to the console's requests, answers to the gate's, the bounds of the waits,
// stray bytes, and peers that are not on the loopback address or not of this user.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "gui/core/probe_share_server.h"
#include "platform/sleep.h"
#include "sim/testing/hang_guard.h"

namespace {

using namespace qz::gui;
using namespace qz::platform;

int LoopbackListener(uint16_t& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    port = ntohs(address.sin_port);
    return fd;
}

// The console's end: connects from `from` (a loopback address) to the server's port.
class Console {
public:
    Console(uint16_t port, const char* from = "127.0.0.1") {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&server), sizeof server), 0);
    }
    ~Console() { ::close(fd_); }
    void Send(uint8_t byte) { EXPECT_EQ(::send(fd_, &byte, 1, MSG_NOSIGNAL), 1); }
    // The next byte, -1 when the server closed the connection, -2 when nothing came in time.
    int Receive() {
        pollfd fds{fd_, POLLIN, 0};
        if (::poll(&fds, 1, qz::testing::PollMsLeft(qz::testing::HangDeadline())) != 1)
            return -2;
        uint8_t byte = 0;
        return ::recv(fd_, &byte, 1, 0) == 1 ? byte : -1;
    }

private:
    int fd_ = -1;
};

class ProbeShareServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetSleepScale(0.0);
        g_probeShareState = 0;
        g_probeShareReply = 0;
        ProbeShareServer::Hooks hooks;
        hooks.runOnUiThread = [this](std::function<void()> f) {
            uiCalls_++;
            f();
            return true;
        };
        hooks.answerClientRequest = [this] {
            return AnswerClientRequest(g_probeShareState, idle_, [this] {
                pauses_++;
                return pauseResult_.load();
            });
        };
        hooks.reconnect = [this] { reconnects_++; };
        server_ = std::make_unique<ProbeShareServer>(link_, hooks);
        ASSERT_TRUE(server_->Start(LoopbackListener(port_)));
    }
    void TearDown() override {
        server_->Stop();
        EXPECT_FALSE(server_->Started()) << "the close joins the thread";
        SetSleepScale(1.0);
    }
    // Waits until the server took the console's connection.
    void AwaitConnected() {
        const auto deadline = qz::testing::HangDeadline();
        while (link_.Connected == 0 && qz::testing::PollMsLeft(deadline) > 0)
            std::this_thread::yield();
        ASSERT_EQ(link_.Connected.load(), 1);
    }

    ProbeShareLink link_;
    std::unique_ptr<ProbeShareServer> server_;
    uint16_t port_ = 0;
    std::atomic<bool> idle_{true};
    std::atomic<int32_t> pauseResult_{0};
    std::atomic<int> pauses_{0}, reconnects_{0}, uiCalls_{0};
};

TEST_F(ProbeShareServerTest, ClientRequestsAreAnsweredByTheHoldersState) {
    struct Case {
        const char* name;
        int32_t state;
        bool idle;
        int expected;
        int pauses;
    };
    const Case cases[] = {
        {"holding, a command runs", 2, false, Busy, 0},
        {"holding and idle: released, the release failed", 2, true, GrantedReleaseFailed, 1},
        {"holding nothing", 0, true, Granted, 0},
    };
    Console console(port_);
    AwaitConnected();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_probeShareState = c.state;
        idle_ = c.idle;
        pauses_ = 0;
        console.Send(ClientRequest);
        EXPECT_EQ(console.Receive(), c.expected);
        EXPECT_EQ(pauses_.load(), c.pauses);
    }
}

// The gate on the user-interface thread reads the link's mark at any moment: while the server
// answers a connected console, the mark never drops (a passing 0 would let a command take the
// probe without asking). A watcher samples it throughout many answers.
TEST_F(ProbeShareServerTest, TheLinkStaysMarkedConnectedWhileAnswering) {
    Console console(port_);
    AwaitConnected();
    std::atomic<bool> done{false};
    std::atomic<int> unmarked{0};
    std::thread watcher([&] {
        while (!done)
            unmarked += link_.Connected == 0 ? 1 : 0;
    });
    for (int i = 0; i < 2000; ++i) {
        console.Send(ClientRequest);
        ASSERT_EQ(console.Receive(), Granted);
    }
    done = true;
    watcher.join();
    EXPECT_EQ(unmarked.load(), 0);
}

TEST_F(ProbeShareServerTest, TheGateProceedsOnGrantsAndStopsOnBusy) {
    Console console(port_);
    AwaitConnected();
    struct Case {
        uint8_t answer;
        bool proceeds;
    };
    for (const Case c : {Case{Granted, true}, Case{GrantedReleaseFailed, true}, Case{Busy, false}}) {
        SCOPED_TRACE(int(c.answer));
        g_probeShareState = 2;
        int reconnectsOnUi = 0;
        std::thread peer([&] {
            EXPECT_EQ(console.Receive(), ServerRequest);
            console.Send(c.answer);
        });
        testing::internal::CaptureStdout();
        const bool proceeds = server_->AskPeerForProbe(true, [&] { reconnectsOnUi++; });
        const std::string out = testing::internal::GetCapturedStdout();
        peer.join();
        EXPECT_EQ(proceeds, c.proceeds);
        EXPECT_EQ(out,
                  c.proceeds ? "" : "Another application may be using the Zorvek. Please try again later.\n");
        EXPECT_EQ(reconnectsOnUi, c.proceeds ? 1 : 0);
        EXPECT_EQ(g_probeShareState.load(), c.proceeds ? 3 : 2);
    }
}

TEST_F(ProbeShareServerTest, ASilentPeerLetsTheGateProceedAfterItsBound) {
    Console console(port_);
    AwaitConnected();
    server_->answerTimeoutMs = 300;
    EXPECT_TRUE(server_->AskPeerForProbe(false, {}));
    EXPECT_EQ(console.Receive(), ServerRequest);
}

TEST_F(ProbeShareServerTest, WithoutAPeerTheGateProceeds) {
    testing::internal::CaptureStdout();
    EXPECT_TRUE(server_->AskPeerForProbe(true, {}));
    testing::internal::GetCapturedStdout();
}

TEST_F(ProbeShareServerTest, APeerOffTheLoopbackAddressIsClosedUnread) {
    {
        Console stranger(port_, "127.0.0.2");
        stranger.Send(ClientRequest);
        EXPECT_EQ(stranger.Receive(), -1) << "closed without an answer";
    }
    EXPECT_EQ(uiCalls_.load(), 0);
    // The listener still serves a proper client afterwards.
    Console console(port_);
    AwaitConnected();
    console.Send(ClientRequest);
    EXPECT_EQ(console.Receive(), Granted);
}

// A peer that says nothing is dropped once another program waits (the bound 0 here), so one
// silent client never keeps the others out.
TEST_F(ProbeShareServerTest, ASilentPeerGivesWayToTheNextOne) {
    server_->peerQuietMs = 0;
    Console silent(port_);
    AwaitConnected();
    Console next(port_);
    next.Send(ClientRequest);
    EXPECT_EQ(next.Receive(), Granted);
    EXPECT_EQ(silent.Receive(), -1) << "the silent one was closed";
}

// Bytes that are no message, and answers nobody asked for, change nothing: the gate takes the
// answer to its own request.
TEST_F(ProbeShareServerTest, BytesOutsideTheHandshakeAreIgnored) {
    Console console(port_);
    AwaitConnected();
    console.Send(Busy);  // unasked
    console.Send(0x42);
    console.Send(ClientRequest);
    EXPECT_EQ(console.Receive(), Granted) << "the bytes before were read";
    server_->answerTimeoutMs = 600000;  // the answer comes; this only bounds a hang
    std::thread answering([&console] {
        EXPECT_EQ(console.Receive(), ServerRequest);
        console.Send(0x00);
        console.Send(0xFF);
        console.Send(Granted);
    });
    EXPECT_TRUE(server_->AskPeerForProbe(false, {}));
    answering.join();
    EXPECT_EQ(g_probeShareReply.load(), 0);
}

// A program of another user is closed before a byte of it is read (needs the right to change
// user, so it runs as root only).
TEST_F(ProbeShareServerTest, APeerOfAnotherUserIsClosedUnread) {
    if (::getuid() != 0)
        GTEST_SKIP() << "needs root to run a peer as another user";
    const uint16_t port = port_;
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Only system calls here: the parent's threads are not in this process.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0)
            ::_exit(4);
        const uint8_t request = ClientRequest;
        ::send(fd, &request, 1, MSG_NOSIGNAL);
        pollfd fds{fd, POLLIN, 0};
        if (::poll(&fds, 1, 600000) != 1)
            ::_exit(5);
        uint8_t byte = 0;
        ::_exit(::recv(fd, &byte, 1, 0) <= 0 ? 0 : 1);  // 0: closed unanswered
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(uiCalls_.load(), 0);
    // This user's client is still served.
    Console console(port_);
    AwaitConnected();
    console.Send(ClientRequest);
    EXPECT_EQ(console.Receive(), Granted);
}

TEST_F(ProbeShareServerTest, AClientLeavingAfterAHandOverBringsTheConnectionBack) {
    {
        Console console(port_);
        AwaitConnected();
        g_probeShareState = 3;
    }
    const auto deadline = qz::testing::HangDeadline();
    while (reconnects_ == 0 && qz::testing::PollMsLeft(deadline) > 0)
        std::this_thread::yield();
    EXPECT_EQ(reconnects_.load(), 1);
    // And the next client is served.
    Console again(port_);
    AwaitConnected();
}

}  // namespace
