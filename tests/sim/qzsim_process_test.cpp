// qzsim as a program: ready line, serving a client, clean exit on a signal, refusals.
#include <gtest/gtest.h>

#include "vusb/vusb_protocol.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

// Runs the simulator as a child process and judges it from outside, by its standard output, its
// exit status, the files it leaves and its answers on a Unix socket. Start spawns it with stdout
// on a pipe, Line reads the ready text from that pipe, and Wait reaps the child and turns its end
// into one number. The ready line is the tests' only sign that the socket can be used, so they
// read it before they connect. The fixture gives each test a fresh directory, which keeps socket,
// scenario and trace paths of different runs apart.
extern char** environ;

namespace {

// The test that started the child owns both members: it reaps pid and closes out. After a failed
// spawn pid is -1 while out may still be an open stream that is at its end.
struct Running {
    pid_t pid = -1;
    FILE* out = nullptr;
};

Running Start(const std::vector<std::string>& args) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the child before the program does: stdout becomes the pipe's write end
    // and the read end is dropped. stderr stays the test's own, so the simulator's complaints show
    // up in the test log.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<char*> argv;
    // argv only borrows the strings' buffers, so args must stay alive until posix_spawn returns.
    // The first entry doubles as the program's path, with no search through PATH.
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    Running r;
    if (posix_spawn(&r.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        r.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its write end, otherwise the pipe never reaches end of file and Line
    // would block on a child that ended without printing.
    close(pipeFds[1]);
    r.out = fdopen(pipeFds[0], "r");
    return r;
}

// Gives the exit code, or 128 plus the signal number as shells do: a child killed by SIGTERM (15)
// gives 143. A 0 after kill therefore means the simulator caught the signal and exited by itself.
// It blocks without a time limit.
int Wait(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Keeps the newline, which is why the tests compare with "qzsim: ready\n". An empty result means
// end of file, a read error or a null stream, and a line over 255 characters comes back in pieces.
std::string Line(FILE* f) {
    char buffer[256] = {};
    if (f == nullptr || fgets(buffer, sizeof(buffer), f) == nullptr)
        return {};
    return buffer;
}

// True when a server accepts a connection on `path`.
bool Answers(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    // A leftover socket file with no listener refuses the connection, so this tells a live server
    // from a stale path, which a check that the file exists can't do.
    const bool answered = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
    close(fd);
    return answered;
}

class QzsimProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qzsim-proc-XXXXXX";
        // mkdtemp writes the final name over the X's, so pattern has to be a writable array and is
        // copied to dir_ only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // rmdir removes only an empty directory, so a test that creates another file must add its
        // name here. Names that were not created just make unlink fail, which is ignored.
        for (const char* f : {"/bus.sock", "/scenario.json", "/trace.txt"})
            unlink((dir_ + f).c_str());
        rmdir(dir_.c_str());
    }
    std::string WriteScenario(const std::string& text) {
        const std::string path = dir_ + "/scenario.json";
        // The temporary stream closes at the end of this statement, so the text is in the file
        // before a child opens it.
        std::ofstream(path) << text;
        return path;
    }
    std::string dir_;
};

TEST_F(QzsimProcessTest, ServesTheBusAfterTheReadyLineAndStopsCleanlyOnSigterm) {
    const std::string scenario = WriteScenario(R"({"probes": [{"transport": "bulk", "serial": "S1"}]})");
    const std::string socketPath = dir_ + "/bus.sock";
    Running sim =
        Start({QZSIM_PATH, "--socket", socketPath, "--scenario", scenario, "--trace", dir_ + "/trace.txt"});
    ASSERT_GT(sim.pid, 0);
    EXPECT_EQ(Line(sim.out), "qzsim: ready\n");

    const int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    qz::vusb::Message list;
    list.header.op = qz::vusb::Op::ListDevices;
    list.header.transport = qz::vusb::Transport::Bulk;
    const auto bytes = qz::vusb::EncodeMessage(list);
    ASSERT_EQ(send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    // On a SOCK_SEQPACKET socket one recv returns one message and drops whatever does not fit,
    // hence a buffer of kMaxMessage bytes.
    std::vector<uint8_t> buffer(qz::vusb::kMaxMessage);
    const ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
    ASSERT_GT(n, 0);
    const auto reply =
        qz::vusb::DecodeMessage(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(n)));
    ASSERT_TRUE(reply);
    const auto devices = qz::vusb::DecodeDevices(reply->payload);
    ASSERT_TRUE(devices);
    ASSERT_EQ(devices->size(), 1u);
    EXPECT_EQ((*devices)[0].serial, "S1");

    // The probe's packets reach the trace file.
    qz::vusb::Message open;
    open.header.op = qz::vusb::Op::Open;
    open.header.transport = qz::vusb::Transport::Bulk;
    open.header.id = (*devices)[0].id;
    auto openBytes = qz::vusb::EncodeMessage(open);
    ASSERT_EQ(send(fd, openBytes.data(), openBytes.size(), 0), static_cast<ssize_t>(openBytes.size()));
    ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
    const auto opened =
        qz::vusb::DecodeMessage(std::span<const uint8_t>(buffer.data(), static_cast<size_t>(got)));
    ASSERT_TRUE(opened && opened->header.status == qz::vusb::Status::Ok);
    qz::vusb::Message out;
    out.header.op = qz::vusb::Op::BulkOut;
    out.header.transport = qz::vusb::Transport::Bulk;
    // From here on the id is the value the open reply gave in arg0, not the device id from the
    // list.
    out.header.id = opened->header.arg0;
    out.header.arg0 = 0x01;
    out.header.arg1 = 10000;
    out.payload = {0x00, 0xFE};
    auto outBytes = qz::vusb::EncodeMessage(out);
    ASSERT_EQ(send(fd, outBytes.data(), outBytes.size(), 0), static_cast<ssize_t>(outBytes.size()));
    got = recv(fd, buffer.data(), buffer.size(), 0);
    ASSERT_GT(got, 0);
    // Read only after the BulkOut reply has arrived: the test expects both lines to be in the file
    // by then, while the simulator is still running.
    std::ifstream trace(dir_ + "/trace.txt");
    std::string line;
    std::getline(trace, line);
    EXPECT_EQ(line, R"(1 conn=1 dev=1 serial="S1" bulk NOTE device opened)");
    std::getline(trace, line);
    EXPECT_EQ(line, R"(2 conn=1 dev=1 serial="S1" bulk OUT len=2 : 00 fe)");

    // A malformed message ends that connection, not the simulator.
    const uint8_t garbage[3] = {1, 2, 3};
    send(fd, garbage, sizeof(garbage), 0);
    // A return of 0 is the peer's orderly close; an error would give -1.
    EXPECT_EQ(recv(fd, buffer.data(), buffer.size(), 0), 0);
    close(fd);

    kill(sim.pid, SIGTERM);
    // Exit status 0 also shows that the malformed message did not bring the process down earlier.
    EXPECT_EQ(Wait(sim.pid), 0);
    EXPECT_NE(access(socketPath.c_str(), F_OK), 0) << "the socket is removed";
    fclose(sim.out);
}

TEST_F(QzsimProcessTest, ASecondSimulatorLeavesALiveSocketAloneAndReplacesAStaleOne) {
    const std::string scenario = WriteScenario(R"({"probes": [{"transport": "bulk", "serial": "S1"}]})");
    const std::string socketPath = dir_ + "/bus.sock";
    Running first = Start({QZSIM_PATH, "--socket", socketPath, "--scenario", scenario});
    ASSERT_GT(first.pid, 0);
    ASSERT_EQ(Line(first.out), "qzsim: ready\n");

    Running second = Start({QZSIM_PATH, "--socket", socketPath, "--scenario", scenario});
    EXPECT_EQ(Wait(second.pid), 1);
    fclose(second.out);
    EXPECT_TRUE(Answers(socketPath)) << "the first simulator still serves its path";

    kill(first.pid, SIGTERM);
    EXPECT_EQ(Wait(first.pid), 0);
    fclose(first.out);
    EXPECT_NE(access(socketPath.c_str(), F_OK), 0);

    // A socket left by a simulator that died is taken over.
    const int stale = socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
    // bind creates the socket file and close does not remove it. As nothing ever listens on it,
    // the path looks just like one left by a simulator that died.
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    close(stale);
    Running third = Start({QZSIM_PATH, "--socket", socketPath, "--scenario", scenario});
    EXPECT_EQ(Line(third.out), "qzsim: ready\n");
    EXPECT_TRUE(Answers(socketPath));
    kill(third.pid, SIGTERM);
    EXPECT_EQ(Wait(third.pid), 0);
    fclose(third.out);
}

TEST_F(QzsimProcessTest, RefusesABadScenarioAndBadArguments) {
    const std::string scenario = WriteScenario(R"({"probes": [{"transport": "usb"}]})");
    Running bad = Start({QZSIM_PATH, "--socket", dir_ + "/bus.sock", "--scenario", scenario});
    // Status 1 stands for inputs the simulator can't run with, here an unknown transport and in
    // the test above a socket in use. Status 2 below is for a malformed command line, here an
    // option without its value.
    EXPECT_EQ(Wait(bad.pid), 1);
    fclose(bad.out);
    Running usage = Start({QZSIM_PATH, "--socket"});
    EXPECT_EQ(Wait(usage.pid), 2);
    fclose(usage.out);
}

}  // namespace
