// The probe-sharing client, started from the test against a window-program stand-in on loopback.
#include "cli/share_client.h"
#include "cli_fixture.h"
#include "sim/testing/hang_guard.h"

#include "platform/sleep.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qz::cli::testing {
namespace {

// The server half: listens on 127.0.0.1 on a port of the system's choice.
class LoopbackServer {
public:
    LoopbackServer() {
        listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // sin_port stays 0 from the zero initialisation, which makes bind pick a free port.
        // getsockname then overwrites this structure with the port really assigned.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listen_, 1), 0);
        socklen_t length = sizeof address;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length);
        port = ntohs(address.sin_port);
    }
    ~LoopbackServer() {
        if (peer_ >= 0)
            ::close(peer_);
        ::close(listen_);
    }
    // Polling first turns a client that does not come into a false result at the hang deadline,
    // where a bare accept would block.
    bool Accept() {
        pollfd fds{listen_, POLLIN, 0};
        if (::poll(&fds, 1, qz::testing::PollMsLeft(qz::testing::HangDeadline())) != 1)
            return false;
        peer_ = ::accept(listen_, nullptr, nullptr);
        return peer_ >= 0;
    }
    // MSG_NOSIGNAL makes a send to a closed connection fail the expectation; without it SIGPIPE
    // could end the whole test process.
    void Send(uint8_t byte) { EXPECT_EQ(::send(peer_, &byte, 1, MSG_NOSIGNAL), 1); }
    // Gives the byte as 0 to 255, or -1 on a timeout, an error or a closed connection, so -1
    // cannot be confused with a received byte.
    int Receive() {
        pollfd fds{peer_, POLLIN, 0};
        if (::poll(&fds, 1, qz::testing::PollMsLeft(qz::testing::HangDeadline())) != 1)
            return -1;
        uint8_t byte = 0;
        return ::recv(peer_, &byte, 1, 0) == 1 ? byte : -1;
    }
    // The listening socket stays open, so the client can connect again and a second Accept can
    // take it. Setting peer_ to -1 keeps the destructor from closing the same descriptor twice.
    void Drop() {
        ::close(peer_);
        peer_ = -1;
    }

    // In host byte order, because it is assigned directly to the link's Port, whose default reads
    // as plain 5600.
    int port = 0;

private:
    int listen_ = -1;
    int peer_ = -1;
};

class ShareClientTest : public CliFixture {
protected:
    // The hooks use releaseWorks_ and the counters, which are declared after client_ and so
    // initialised later. This works because the client is started by the tests, not by this
    // constructor.
    ShareClientTest()
        : client_(link_, state_, out_,
                  tcp_thread::Hooks{[this] {
                                        ++disconnects_;
                                        return releaseWorks_;
                                    },
                                    [this] {
                                        ++reconnects_;
                                        return true;
                                    }}) {
        platform::SetSleepScale(0.01);
        client_.connectRetryMs = 10;
        link_.Port = server_.port;
        runner_.SetShareClient(&client_);
    }
    ~ShareClientTest() override {
        // Must come before the members are destroyed: the counters the hooks touch go before
        // client_ does, since they are declared after it.
        client_.Stop();
        platform::SetSleepScale(1.0);
    }
    void Connect() {
        ASSERT_TRUE(client_.Start());
        ASSERT_TRUE(server_.Accept());
        // Accept can succeed before the client's own thread has noted the connection, so the flag
        // is waited for and not read at once.
        ASSERT_TRUE(qz::testing::WaitUntil([this] { return link_.Connected != 0; }));
        ASSERT_EQ(link_.Connected, 1);
    }
    // Runs `line` on another thread (as the shell would) while the server answers its request.
    CommandOutcome RunAnswered(const std::string& line, uint8_t answer) {
        CommandOutcome outcome{};
        std::thread shell([&] {
            client_.SetBusy(true);
            outcome = runner_.Execute(line, LookupCommand(line));
            client_.SetBusy(false);
        });
        // The request is taken before the answer goes out, so the answer cannot arrive ahead of
        // the question it belongs to.
        EXPECT_EQ(server_.Receive(), ClientRequest);
        server_.Send(answer);
        // outcome is written by the shell thread, so it may be read only after the join.
        shell.join();
        return outcome;
    }

    LoopbackServer server_;
    ProbeShareLink link_;
    tcp_thread client_;
    bool releaseWorks_ = true;
    std::atomic<int> disconnects_{0};  // counted on the client's thread
    std::atomic<int> reconnects_{0};
};

TEST_F(ShareClientTest, TheLinkTalksToLoopbackOnPort5600ByDefault) {
    ProbeShareLink link;
    EXPECT_EQ(link.LocalAddress, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(link.Port, 5600);
    EXPECT_EQ(link.SecondPort, 5601);
    EXPECT_EQ(link.Connected, 0);
}

TEST_F(ShareClientTest, WithoutAWindowProgramEveryCommandProceeds) {
    link_.Port = 1;  // nothing listens there
    ASSERT_TRUE(client_.Start());
    // Leaves time for connection attempts to fail. The command below then has to succeed with no
    // server to grant it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(link_.Connected, 0);
    EXPECT_EQ(Ok("r"), "Reset operation completed successfully.\n");
}

TEST_F(ShareClientTest, ServerRequestIsAnsweredBusyWhileACommandRunsElseGrantedAfterRelease) {
    Connect();
    client_.SetBusy(true);
    server_.Send(ServerRequest);
    EXPECT_EQ(server_.Receive(), Busy);
    EXPECT_EQ(disconnects_, 0);
    // Cleared only after Busy has arrived; doing it sooner could let the client judge the first
    // request as idle.
    client_.SetBusy(false);
    server_.Send(ServerRequest);
    EXPECT_EQ(server_.Receive(), Granted);
    EXPECT_EQ(disconnects_, 1);
    EXPECT_EQ(state_.CliConnectState, kHandedOver);
    server_.Send(ServerRequest);  // nothing held any more
    EXPECT_EQ(server_.Receive(), Granted);
    // The count stays at 1 because the first grant already moved the state to kHandedOver, so the
    // second one has nothing to release.
    EXPECT_EQ(disconnects_, 1);
}

TEST_F(ShareClientTest, AFailedReleaseIsStillAGrantSaidSo) {
    // Set before Connect starts the client's thread, as this plain bool has no lock of its own.
    releaseWorks_ = false;
    Connect();
    server_.Send(ServerRequest);
    EXPECT_EQ(server_.Receive(), GrantedReleaseFailed);
}

TEST_F(ShareClientTest, RequestBeforeACommandFollowsTheAnswer) {
    Connect();
    EXPECT_EQ(RunAnswered("r", Busy), CommandOutcome::Failed);
    EXPECT_EQ(Taken(), "Another application may be using the Zorvek. Please try again later.\n");
    // A refusal has to stop the command before it reaches the library, not just change the printed
    // text.
    EXPECT_EQ(lib_.Count("ResetCPU"), 0u);
    EXPECT_EQ(RunAnswered("r", GrantedReleaseFailed), CommandOutcome::Succeeded);
    EXPECT_EQ(RunAnswered("r", Granted), CommandOutcome::Succeeded);
    EXPECT_EQ(lib_.Count("ResetCPU"), 2u);
    // The connection was not handed over in this test, so neither grant had a reason to reconnect.
    EXPECT_EQ(reconnects_, 0);
}

TEST_F(ShareClientTest, AGrantTakesAHandedOverConnectionBackFirst) {
    Connect();
    server_.Send(ServerRequest);
    EXPECT_EQ(server_.Receive(), Granted);
    // The state is kHandedOver here, so the grant must run the reconnect hook before the reset can
    // work on a connection.
    EXPECT_EQ(RunAnswered("r", Granted), CommandOutcome::Succeeded);
    EXPECT_EQ(reconnects_, 1);
    EXPECT_EQ(state_.CliConnectState, kConnected);
}

TEST_F(ShareClientTest, WhenTheWindowProgramLeavesTheConnectionIsTakenBack) {
    Connect();
    server_.Send(ServerRequest);
    EXPECT_EQ(server_.Receive(), Granted);
    server_.Drop();
    // The hook runs on the client's thread some time after the drop, hence the wait before the
    // exact count is checked.
    EXPECT_TRUE(qz::testing::WaitUntil([this] { return reconnects_ != 0; }));
    EXPECT_EQ(reconnects_, 1);
    EXPECT_EQ(state_.CliConnectState, kConnected);
    EXPECT_TRUE(server_.Accept()) << "the client connects again";
}

TEST_F(ShareClientTest, NoAnswerWithinTheBoundRefuses) {
    // Shortened before Connect starts the client, so the refusal comes quickly.
    client_.answerTimeoutMs = 20;
    Connect();
    EXPECT_EQ(Fails("r"), "Another application may be using the Zorvek. Please try again later.\n");
    // The request byte is still waiting in the socket, which shows that the command asked and was
    // refused for lack of an answer.
    EXPECT_EQ(server_.Receive(), ClientRequest);
}

}  // namespace
}  // namespace qz::cli::testing
