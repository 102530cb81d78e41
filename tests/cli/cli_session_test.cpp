// Scripted sessions of the Zorvek_CLI program against qzsim: command files, exit codes, and the
// shell fed through a pseudo-terminal. Each test starts its own simulator on a socket of its own.
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

#include <chrono>
#include <thread>

namespace qz::cli::testing {
namespace {

struct Result {
    int code = -1;
    std::string output;
};

// Reads what `fd` gives until it closes, or until `until` appears (when not empty); bounded.
bool ReadUntil(int fd, std::string& text, const std::string& until, int timeoutMs = 20000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (!until.empty() && text.find(until) != std::string::npos)
            return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fds{fd, POLLIN, 0};
        if (::poll(&fds, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return until.empty();
        text.append(buffer, static_cast<size_t>(n));
    }
}

int WaitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 2000; ++i) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return -1;
}

class CliSession : public ::testing::Test {
protected:
    void SetUp() override { StartSim(QZ_DEFAULT_SCENARIO); }
    void TearDown() override { StopSim(); }

    void StartSim(const std::string& scenario) {
        StopSim();
        socket_ = dir_ / ("bus" + std::to_string(++sims_) + ".sock");
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        sim_ = ::fork();
        if (sim_ == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::execl(QZSIM_PATH, "qzsim", "--socket", socket_.c_str(), "--scenario", scenario.c_str(),
                    nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        std::string text;
        const bool ready = ReadUntil(out[0], text, "qzsim: ready\n", 10000);
        ::close(out[0]);
        ASSERT_TRUE(ready) << text;
    }
    void StopSim() {
        if (sim_ > 0) {
            ::kill(sim_, SIGTERM);
            WaitExit(sim_);
        }
        sim_ = -1;
    }

    // Zorvek_CLI with `args`, in the test's folder, standard input empty.
    // With `signalAfter`: SIGTERM once that text was printed.
    Result Run(const std::vector<std::string>& args, const std::string& signalAfter = {}) {
        int out[2];
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(out[1], STDERR_FILENO);
            const int null = ::open("/dev/null", O_RDONLY);
            ::dup2(null, STDIN_FILENO);
            Exec(args);
        }
        ::close(out[1]);
        Result result;
        if (!signalAfter.empty()) {
            EXPECT_TRUE(ReadUntil(out[0], result.output, signalAfter)) << result.output;
            ::kill(pid, SIGTERM);
        }
        ReadUntil(out[0], result.output, "");
        ::close(out[0]);
        result.code = WaitExit(pid);
        return result;
    }
    Result RunFile(const std::string& lines, bool stop) {
        dir_.Write("run.cmd", lines);
        return Run(stop ? std::vector<std::string>{"-commandfile", "-e", "run.cmd"}
                        : std::vector<std::string>{"-commandfile", "run.cmd"});
    }

    [[noreturn]] void Exec(const std::vector<std::string>& args) {
        if (::chdir((dir_ / "").c_str()) != 0)
            ::_exit(126);
        ::setenv("QZDAP_VUSB", socket_.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>("Zorvek_CLI")};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(ZORVEK_CLI_PATH, argv.data());
        ::_exit(127);
    }

    TempDir dir_;
    std::string socket_;
    pid_t sim_ = -1;
    int sims_ = 0;
};

constexpr const char* kConnected =
    "Current SN  ZV00000001\nConnected successfully.\nSWD ID: 0x2BA01477.\nGet all AP information\n"
    "    AP[0]: IDR_0x24770011, ";

// Each text must follow the one before it in `output`.
void ExpectInOrder(const std::string& output, const std::vector<std::string>& texts) {
    size_t at = 0;
    for (const std::string& text : texts) {
        const size_t found = output.find(text, at);
        ASSERT_NE(found, std::string::npos) << "missing (in order): " << text << "\n--- output:\n" << output;
        at = found + text.size();
    }
}

TEST_F(CliSession, CommandFileRunsEveryCommandAgainstTheSimulatedChip) {
    dir_.Write("small.bin", std::string(16, '\x11'));
    dir_.Write("image.hex", ":020000040800F2\n:0400000001020304F2\n:00000001FF\n");
    const Result r = RunFile(
        "?\nconnect\nh\nstep\nr\ng\nsetpc 20000000\nreadap 3\nreaddp 0\nwriteap 1 20000000\nwritedp 2 0\n"
        "setapsel 0\nsleep 10\nsd ?\nmem32 20000000 4\nmem 20000000 0\nw4 20000000 0x12345678\nw1 20000000 "
        "1ff\n"
        "w2 20000000 1234\ncmp 20000000 0 7 78\nerase\nsetrdp 0\nsetrdp 4\nsavebin out.bin, 20000000, 10\n"
        "savebin out.bin 20000000 0\nreadopt opt.bin\nsetopt small.bin\nreadotp otp.bin\nwriteotp small.bin\n"
        "load small.bin, 20000000\nload image.hex\nload image.s19 0\nsd NOSUCHPART\nsd qz3201c064\n"
        "si 1\nsi 0\nselectjtagdevice 0\nwriteir e\nwritereaddr 0 32\nwritereaddr 0 33\nsi 1\nc 0\nc "
        "ZZ\nbogus\nq\n"
        "erase\n",
        false);
    EXPECT_EQ(r.code, 2);
    ExpectInOrder(r.output,
                  {
                      "Zorvek_CLI V1.4.7.30289. \nConnected device number: 1\n    #0 SN ZV00000001\n",
                      "\nAvailable commands are:\n-------",
                      "q          Quit\n-------------------------------------------------------\n\n",
                      kConnected,
                      "Target Device: QZ3201C064, Flash Size: 64KB, SRAM Size: 20KB\n",
                      "Halt operation completed successfully.\nPC(R15) =  ",
                      "SpecialReg =  ",
                      "Step operation completed successfully.\nPC(R15) =  ",
                      "Reset operation completed successfully.\n",
                      "Go operation completed successfully.\n",
                      "PC setting operation completed successfully.\n",
                      "Reading AP register 0x03 = 0x",
                      "Reading DP register 0x00 = 0x2BA01477 \n",
                      "Writing AP register 0x01 = 0x20000000 \n",
                      "Writing DP register 0x02 = 0x00000000 \n",
                      "Set AP 0 successfully.\n",
                      "Sleep (10).\n",
                      "Support Part No.:\n    QZ3201C064",
                      "20000000 = 00000000 00000000 00000000 00000000\n",
                      "Writing 12345678 --> 20000000\n",
                      "Writing 1F --> 20000000\n",
                      "Writing 1234 --> 20000000\n",
                      "20000000 Bits[0, 7] != 00000078\n",
                      "Erasing QZ3201C064 ...\nErasing done. Total time needed: ",
                      "Read protect operation completed successfully.\n",
                      "Please check the rdp level parameters. The level should between 0 and 3 \n",
                      "Opening binary file for writing... [out.bin]\nMemory read successfully. Total time needed: ",
                      "Please check the commamd parameters. Syntax: savebin <filename>, <Addr>, <NumBytes>\n",
                      "Opening binary file for writing... [opt.bin]\nGetting option bytes successfully.",
                      // The 16 bytes of 0x11 are a whole option image whose read-protection byte protects
                      // the chip: the write is not confirmed, and flash stays closed to the debugger.
                      "Setting option bytes failed. \n",
                      "Opening binary file for writing... [otp.bin]\nRead otp bytes failed.\n",  // no OTP block
                      "Could not write otp.\n",
                      "Loading binary file...[0x20000000]\nMemory write successfully. Total time needed: ",
                      "Loading binary file...[0x08000000]\n",
                      "Could not write memory, operation state ",  // the chip is read-protected now
                      "Please check the commamd parameters. Syntax: load <filename>, [<Addr>]\n",
                      "Init MCU Para failed,please check PartNo.\n",
                      "Init MCU Para successfully.\n",
                      "Current target interface has not been changed.\n",
                      "Disconnecting from Zorvek...O.K.\n",
                      "Connected successfully.\n",
                      "Select JTAG Device successfully.\n",
                      "Write IR successfully.\n",
                      "Write DR successfully. Read TDO Data: 0x",
                      "Please check the commamd parameters. Syntax: WriteReadDR <TDIData>(hex), "
                      "<TDIDataBitLength>(decimal)\n",
                      "Disconnecting from Zorvek...O.K.\n",
                      "SWD ID: 0x2BA01477.\n",
                      "Disconnect MCU successfully.\n\n",
                      "Connect successfully.\n",
                      "Change USB Device failed, please check SN ZZ.\n",
                      "Unknown command. '?' for help.\n",
                  });
    EXPECT_EQ(r.output.find("Erasing QZ3201C064", r.output.find("Unknown command.")), std::string::npos)
        << "nothing runs after q";
}

TEST_F(CliSession, ExitCodesOfCommandFiles) {
    EXPECT_EQ(RunFile("connect\nr\n", true).code, 0);
    EXPECT_EQ(RunFile("\n   \n", false).code, 0);
    Result r = RunFile("\n\n", true);
    EXPECT_EQ(r.code, 5);
    EXPECT_TRUE(r.output.ends_with("The file is invalid.\n")) << r.output;
    r = RunFile("connect\nfrobnicate\nr\n", true);
    EXPECT_EQ(r.code, 17);
    EXPECT_TRUE(r.output.ends_with("Unknown command. '?' for help.\n")) << r.output;
    r = RunFile("connect\n" + std::string(300, 'r') + "\nr\n", true);
    EXPECT_EQ(r.code, 17);
    r = RunFile("connect\nw2 30000000 1234\nr\n", true);  // no memory there
    EXPECT_EQ(r.code, 33);
    EXPECT_TRUE(r.output.ends_with("Could not write memory.\n")) << r.output;
    r = RunFile("r\n", true);
    EXPECT_EQ(r.code, 33);
    EXPECT_TRUE(r.output.ends_with("Please connect the Zorvek first when using this command.\n"));
    EXPECT_EQ(RunFile("connect\nq\nfrobnicate\n", true).code, 2);
    EXPECT_EQ(Run({"-commandfile", "-e", "missing.cmd"}).code, 5);
    EXPECT_EQ(Run({"-bogus"}).code, 0);
}

TEST_F(CliSession, StartUpWithoutAProbeFails) {
    StartSim(dir_.Write("none.json", "{\"probes\": []}\n"));
    Result r = RunFile("connect\n", true);
    EXPECT_EQ(r.code, 33);
    EXPECT_EQ(r.output, "Zorvek_CLI V1.4.7.30289. \nFail to initialize Zorvek.\n");
    EXPECT_EQ(RunFile("connect\n", false).code, 0);
    r = Run({});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.output, "Zorvek_CLI V1.4.7.30289. \nFail to initialize Zorvek.\n")
        << "no pause without a terminal";
}

TEST_F(CliSession, CloseSignalEndsACommandFileRunWith33) {
    dir_.Write("run.cmd", "connect\nsleep 60000\nr\n");
    // The signal comes during the sleep (which then ends early) or just before it starts.
    const Result r = Run({"-commandfile", "run.cmd"}, "Target Device: ");
    EXPECT_EQ(r.code, 33);
    EXPECT_EQ(r.output.find("Reset operation"), std::string::npos) << r.output;
}

// The shell on a pseudo-terminal: the user's typing, echoed by the terminal, and the prompts.
class ShellSession : public CliSession {
protected:
    void Start() {
        pid_ = ::forkpty(&master_, nullptr, nullptr, nullptr);
        ASSERT_GE(pid_, 0);
        if (pid_ == 0)
            Exec({});
    }
    void Type(const std::string& text) {
        ASSERT_EQ(::write(master_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    bool Expect(const std::string& text) { return ReadUntil(master_, output_, text); }
    int Finish() {
        ReadUntil(master_, output_, "", 5000);
        ::close(master_);
        return WaitExit(pid_);
    }

    pid_t pid_ = -1;
    int master_ = -1;
    std::string output_;
};

TEST_F(ShellSession, ConnectsAtStartAndRunsTypedCommandsUntilQ) {
    Start();
    ASSERT_TRUE(Expect("Connect successfully.\r\nType '?' for help\r\nZorvek>")) << output_;
    Type("?\n");
    ASSERT_TRUE(
        Expect("q          Quit\r\n-------------------------------------------------------\r\n\r\nZorvek>"));
    Type("READDP 0\n");
    ASSERT_TRUE(Expect("Reading DP register 0x00 = 0x2BA01477 \r\nZorvek>"));
    Type("\n");
    ASSERT_TRUE(Expect("Zorvek>"));
    Type("nonsense words\n");
    ASSERT_TRUE(Expect("Unknown command. '?' for help.\r\nZorvek>"));
    Type(std::string(300, ' ') + "r\n");
    ASSERT_TRUE(Expect("Command line too long (more than 255 characters).\r\nZorvek>"));
    Type("h\n");
    ASSERT_TRUE(Expect("Halt operation completed successfully.\r\n"));
    Type("q\n");
    EXPECT_EQ(Finish(), 2);
}

TEST_F(ShellSession, EndOfInputEndsTheShellCleanly) {
    Start();
    ASSERT_TRUE(Expect("Zorvek>")) << output_;
    Type("\x04");  // Ctrl-D at the start of a line
    EXPECT_EQ(Finish(), 0);
}

TEST_F(ShellSession, WithoutAProbeThePauseWaitsForEnterOnATerminal) {
    StartSim(dir_.Write("none.json", "{\"probes\": []}\n"));
    Start();
    ASSERT_TRUE(Expect("Fail to initialize Zorvek.\r\nPress Enter to continue . . . ")) << output_;
    Type("\n");
    EXPECT_EQ(Finish(), 0);
}

TEST_F(ShellSession, CloseSignalEndsTheShellWaitingAtThePrompt) {
    Start();
    ASSERT_TRUE(Expect("Zorvek>")) << output_;
    ::kill(pid_, SIGHUP);
    EXPECT_EQ(Finish(), 0);
}

}  // namespace
}  // namespace qz::cli::testing
