// The program from arguments to exit code over the fake library: command files, -e, the shell
// fed through a pipe, start-up failures and the close handler.
#include "cli/cli_program.h"
#include "cli/close_handler.h"
#include "fake_zorlib.h"
#include "sim/testing/hang_guard.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

namespace qz::cli::testing {
namespace {

// Runs the whole program in the test's own thread, with its output collected in `text_`. The
// library, the state and the text live as long as the fixture, so a second run in one test starts
// from what the first left unless the test resets them.
class ProgramTest : public ::testing::Test {
protected:
    ProgramTest()
        : out_([this](std::string_view text) {
              // The lock is needed because a test may poll Text() from another thread while the
              // program is still printing.
              std::lock_guard<std::mutex> hold(lock_);
              text_.append(text);
          }) {}

    int RunFile(const std::vector<std::string>& args) {
        ProgramIo io;
        // Command file runs take their lines from the file, so no input descriptor is given.
        io.inputFd = -1;
        return RunProgram(ParseProgramArgs(args), lib_, out_, state_, io);
    }
    int RunFileLines(const std::string& lines, bool stop) {
        const std::string name = dir_.Write("run.cmd", lines);
        return RunFile(stop ? std::vector<std::string>{"-commandfile", "-e", name}
                            : std::vector<std::string>{"-commandfile", name});
    }
    // The shell with `input` on a pipe that then closes.
    int RunShell(const std::string& input) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        // The input is written before the shell starts reading, so it must fit into the pipe's
        // buffer. Once the write end is closed, the shell finds the end of input after the last
        // line.
        EXPECT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        ::close(fds[1]);
        ProgramIo io;
        io.inputFd = fds[0];
        const int code = RunProgram(ParseProgramArgs({}), lib_, out_, state_, io);
        ::close(fds[0]);
        return code;
    }
    std::string Text() {
        std::lock_guard<std::mutex> hold(lock_);
        return text_;
    }

    // Expected with the default serial list; other serials change the count and the lines below
    // it.
    static constexpr const char* kBanner =
        "Zorvek_CLI V1.4.7.30289. \nConnected device number: 1\n    #0 SN SIM0001\n";

    std::mutex lock_;
    std::string text_;
    FakeZorlib lib_;
    CliState state_;
    ConsoleOut out_;
    TempDir dir_;
};

TEST(ProgramArgs, ParsedBeforeStartUp) {
    EXPECT_FALSE(ParseProgramArgs({}).commandFile);
    // Arguments after the file name are ignored.
    ProgramArgs args = ParseProgramArgs({"-commandfile", "-e", "run.cmd", "extra"});
    EXPECT_TRUE(args.commandFile);
    EXPECT_TRUE(args.stopAtFirstFailure);
    EXPECT_EQ(args.fileName, "run.cmd");
    args = ParseProgramArgs({"-commandfile", "run.cmd"});
    EXPECT_FALSE(args.stopAtFirstFailure);
    EXPECT_EQ(args.fileName, "run.cmd");
    // The first argument is taken as the option whatever it says, so a lone file name selects
    // command file mode with no name.
    args = ParseProgramArgs({"run.cmd"});
    EXPECT_TRUE(args.commandFile);
    EXPECT_EQ(args.fileName, "");
}

TEST_F(ProgramTest, CommandFileRunsItsLinesWithoutConnectingFirst) {
    // Empty and blank lines are skipped, the command word may be in mixed case, and a CR before
    // the line feed does no harm.
    EXPECT_EQ(RunFileLines("connect\n\n   \nMem32 20000000 1\r\nr\n", true), 0);
    // One call, the script's own: the runner does not connect by itself as the shell does.
    EXPECT_EQ(lib_.Count("Connect"), 1u);
    EXPECT_EQ(lib_.Count("Read 20000000 4"), 1u);
    EXPECT_EQ(lib_.Count("ResetCPU"), 1u);
    EXPECT_EQ(Text().rfind(kBanner, 0), 0u);
    EXPECT_NE(Text().find("20000000 = 00000000\nReset operation completed successfully.\n"),
              std::string::npos);
}

TEST_F(ProgramTest, ExitCodesOfTheCommandFileRunner) {
    struct Case {
        std::string lines;
        bool stop;
        int code;
        const char* last;  // the output ends with this
    };
    // With -e the first failure ends the run and sets the code: 17 for a line that is no valid
    // command, 33 for a command that fails, 5 for a file without lines. Without it the run goes
    // on, and `q` gives 2. In the fourth row the last text is still that of `bogus`, which shows
    // that `connect` after `q` never ran.
    const Case cases[] = {
        {"\n\n", false, 0, "The file is invalid.\n"},
        {"\n\n", true, 5, "The file is invalid.\n"},
        {"?\nbogus\nq\n", true, 17, "Unknown command. '?' for help.\n"},
        {"bogus\nq\nconnect\n", false, 2, "Unknown command. '?' for help.\n"},
        {"mem 0 1\n?\n", true, 33, "Please connect the Zorvek first when using this command.\n"},
        {"mem 0 1\n", false, 0, "Please connect the Zorvek first when using this command.\n"},
        {"connect\nw2 40000000 1\nq\n", true, 33, "Could not write memory.\n"},
        {std::string(300, 'x') + "\nq\n", false, 2, "Command line too long (more than 255 characters).\n"},
        {std::string("r\0\nq\n", 5), true, 17, "Command line holds a NUL character.\n"},
    };
    for (const Case& c : cases) {
        // A fresh library alone is not enough: the connection state belongs to the program, and a
        // case that connected would let `mem` run in a later one.
        lib_ = FakeZorlib();
        text_.clear();
        state_.CliConnectState = kNotConnected;
        EXPECT_EQ(RunFileLines(c.lines, c.stop), c.code) << c.lines;
        EXPECT_TRUE(Text().ends_with(c.last)) << Text();
    }
}

TEST_F(ProgramTest, OverlongLineIsRefusedWholeAndStopsAnEModeRunWith17) {
    // 250 blanks plus "mem32" make exactly 255 characters. A reader that cut the line at the limit
    // would run a bare `mem32` and then take the rest, with its `erase` words, as another line.
    const std::string lines =
        "connect\n" + std::string(250, ' ') + "mem32 20000000 1 erase erase erase\nerase\n";
    EXPECT_EQ(RunFileLines(lines, false), 0);
    // The refused line does not run in part either: no read was made.
    EXPECT_EQ(lib_.Count("Read"), 0u);
    EXPECT_EQ(lib_.Count("Erasechip"), 1u) << "the line after the long one still runs";
    lib_ = FakeZorlib();
    EXPECT_EQ(RunFileLines(lines, true), 17);
    EXPECT_EQ(lib_.Count("Erasechip"), 0u);
}

TEST_F(ProgramTest, MissingOrUnnamedCommandFileIsInvalid) {
    EXPECT_EQ(RunFile({"-commandfile", "-e", dir_ / "missing.cmd"}), 5);
    EXPECT_EQ(RunFile({"-commandfile", "-e"}), 5);
    // An unknown option still counts as command file mode without -e, so the missing file gives 0
    // instead of 5.
    EXPECT_EQ(RunFile({"-other", dir_ / "missing.cmd"}), 0);
    EXPECT_TRUE(Text().ends_with("The file is invalid.\n"));
}

// A device never ends: it is refused at once, with the reason, instead of being read forever.
TEST_F(ProgramTest, ACommandFileThatIsNotARegularFileIsRefusedWithItsReason) {
    for (const char* device : {"/dev/zero", "/dev/urandom"}) {
        text_.clear();
        // -e is passed so that the refusal shows in the exit code as well as in the text.
        EXPECT_EQ(RunFile({"-commandfile", "-e", device}), 5);
        EXPECT_TRUE(Text().ends_with("The command file " + std::string(device) +
                                     " is not a regular file.\nThe file is invalid.\n"))
            << Text();
    }
    text_.clear();
    EXPECT_EQ(RunFile({"-commandfile", dir_ / "missing.cmd"}), 0);
    EXPECT_TRUE(Text().ends_with("Could not open the command file " + dir_ / "missing.cmd" +
                                 ": No such file or directory.\nThe file is invalid.\n"))
        << Text();
}

TEST_F(ProgramTest, UsageIsPrintedWithoutTouchingTheProbe) {
    for (const char* word : {"-h", "--help"}) {
        text_.clear();
        lib_.log.clear();
        // The help word wins over the command file option that follows it, and the empty log shows
        // that not even Init was called.
        EXPECT_EQ(RunFile({word, "-commandfile", "run.cmd"}), 0) << word;
        EXPECT_EQ(Text().rfind("Usage: Zorvek_CLI [-commandfile [-e] <file>]\n", 0), 0u) << Text();
        EXPECT_TRUE(lib_.log.empty()) << word;
    }
}

// A failed start-up says so when no probe is on the bus, and only then.
TEST_F(ProgramTest, StartUpFailureNamesAMissingProbe) {
    lib_.fail.insert("Init");
    // With no serials ProbesOnBus returns -1, which brings out the second line of the message.
    lib_.serials.clear();
    EXPECT_EQ(RunFileLines("connect\n", true), 33);
    EXPECT_EQ(Text(),
              "Zorvek_CLI V1.4.7.30289. \nFail to initialize Zorvek.\n"
              "No Zorvek probe was found on the USB bus.\n");
}

TEST_F(ProgramTest, StartUpFailureExits33OnlyWithE) {
    lib_.fail.insert("Init");
    EXPECT_EQ(RunFileLines("connect\n", true), 33);
    // A probe is on the bus here, so the line about a missing one must not appear. The text is
    // compared before the next runs add to it.
    EXPECT_EQ(Text(), "Zorvek_CLI V1.4.7.30289. \nFail to initialize Zorvek.\n");
    EXPECT_EQ(RunFileLines("connect\n", false), 0);
    EXPECT_EQ(RunShell("?\n"), 0);
}

TEST_F(ProgramTest, ShellConnectsTheFirstWorkingProbeThenReadsCommands) {
    lib_.serials = {"BAD1", "SIM0001"};
    // Makes the first serial fail and leaves the second working, so the shell has to move on to
    // the next probe.
    lib_.fail.insert("SelectUSBDevice BAD1");
    EXPECT_EQ(RunShell("mem8 20000000 2\n\nbogus\n?\n"), 0);
    const std::string text = Text();
    EXPECT_NE(text.find("Change USB Device failed, please check SN BAD1.\n"), std::string::npos);
    // Input from a pipe is not echoed, so each reply follows its prompt directly. The two prompts
    // in a row come from the empty line.
    EXPECT_NE(
        text.find("Connect successfully.\nType '?' for help\nZorvek>20000000 = 00 00\nZorvek>Zorvek>Unknown "
                  "command. '?' for help.\nZorvek>\nAvailable commands are:\n"),
        std::string::npos)
        << text;
    // At the end of input the shell ends the line of its last prompt.
    EXPECT_TRUE(text.ends_with("Zorvek>\n"));
    // Each probe is tried once; a failed one is not tried again.
    EXPECT_EQ(lib_.Count("SelectUSBDevice BAD1"), 1u);
    EXPECT_EQ(lib_.Count("SelectUSBDevice SIM0001"), 1u);
}

TEST_F(ProgramTest, ShellQuitsWith2AndEndsWithoutAProbe) {
    // `q` gives 2 and leaves the rest of the input unread, so the erase never reaches the library.
    EXPECT_EQ(RunShell("q\nerase\n"), 2);
    EXPECT_EQ(lib_.Count("Erasechip"), 0u);
    EXPECT_EQ(lib_.Count("UnInit"), 0u);
    lib_ = FakeZorlib();
    // With no probe that connects, the shell ends before it reads a command, and the exit code is
    // 0.
    lib_.fail.insert("Connect");
    state_.CliConnectState = kNotConnected;
    EXPECT_EQ(RunShell("erase\n"), 0);
    EXPECT_EQ(lib_.Count("Erasechip"), 0u);
}

TEST_F(ProgramTest, ShellRefusesAnOverlongLineWithoutRunningItsTail) {
    // One character over the limit is enough, and the next line must still run.
    EXPECT_EQ(RunShell(std::string(256, 'a') + " erase\nr\n"), 0);
    EXPECT_NE(Text().find("Zorvek>Command line too long (more than 255 characters).\nZorvek>Reset operation"),
              std::string::npos);
    EXPECT_EQ(lib_.Count("Erasechip"), 0u);
}

TEST_F(ProgramTest, CloseSignalEndsTheRunAfterTheCommandAndReleasesTheLibrary) {
    // The returned descriptor goes into ProgramIo as wakeFd. The handler sets the flag, and the
    // descriptor wakes whatever is waiting at that moment.
    const int wake = InstallCloseHandler(state_.QuitFlag);
    ASSERT_GE(wake, 0);
    // The signal arrives once the connection stands: during `sleep` (which then ends early) or
    // just before it; the line after it never starts.
    std::thread closer([this] {
        // Waiting for the connection ensures that there is something to release, which the
        // DisConnect count below checks.
        EXPECT_TRUE(qz::testing::WaitUntil([this] { return state_.CliConnectState == kConnected; }));
        ::kill(::getpid(), SIGTERM);
    });
    const std::string name = dir_.Write("run.cmd", "connect\nsleep 5000\nerase\n");
    ProgramIo io;
    io.wakeFd = wake;
    const int code = RunProgram(ParseProgramArgs({"-commandfile", name}), lib_, out_, state_, io);
    closer.join();
    // Handlers belong to the process and this one refers to a flag inside the fixture, so it must
    // be gone before the fixture is destroyed.
    RemoveCloseHandler();
    // An interrupted command file gives 33 even without -e, whereas an interrupted shell gives 0.
    EXPECT_EQ(code, 33);
    EXPECT_EQ(lib_.Count("Erasechip"), 0u);
    EXPECT_EQ(lib_.Count("DisConnect"), 1u);
    // UnInit comes last, after the disconnect.
    EXPECT_EQ(lib_.log.back(), "UnInit");
    // A signal that lands between the two lines ends the run before `sleep` starts; one that
    // lands during it ends the sleep early. Either way nothing follows.
    const std::string text = Text();
    EXPECT_TRUE(text.ends_with("Sleep (5000).\n") || text.find("Sleep (") == std::string::npos) << text;
}

TEST_F(ProgramTest, CloseSignalAlsoAsksTheLibraryToEndTheRunningCommandsWaits) {
    // Static so that the lambda can use it without a capture. It keeps its value when the test is
    // repeated in one process, hence the reset below.
    static std::atomic<int> stopRequests{0};
    stopRequests = 0;
    InstallCloseHandler(state_.QuitFlag, [] { stopRequests.fetch_add(1); });
    ::raise(SIGINT);
    RemoveCloseHandler();
    EXPECT_TRUE(state_.QuitFlag);
    // raise() returns after the handler has run in this thread, so the count can be checked
    // without waiting.
    EXPECT_EQ(stopRequests.load(), 1);
}

TEST_F(ProgramTest, CloseSignalWakesTheShellBlockedOnInput) {
    const int wake = InstallCloseHandler(state_.QuitFlag);
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);   // the writer stays open: the shell blocks on its read
    std::thread closer([this] {  // once the shell shows its prompt
        EXPECT_TRUE(qz::testing::WaitUntil([this] { return Text().find("Zorvek>") != std::string::npos; }));
        ::kill(::getpid(), SIGINT);
    });
    ProgramIo io;
    io.inputFd = fds[0];
    // No input arrives and the write end is still open, so this descriptor is the one thing that
    // can end the wait.
    io.wakeFd = wake;
    const int code = RunProgram(ParseProgramArgs({}), lib_, out_, state_, io);
    closer.join();
    RemoveCloseHandler();
    ::close(fds[0]);
    ::close(fds[1]);
    EXPECT_EQ(code, 0);
    // The shell releases the library when a signal ends it, which it does not do after `q`.
    EXPECT_EQ(lib_.log.back(), "UnInit");
}

}  // namespace
}  // namespace qz::cli::testing
