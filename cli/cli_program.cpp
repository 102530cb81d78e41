/*
 * Takes the programmer from its parsed arguments to an exit code. Run starts the progress timer,
 * initialises the library, lists the probes and builds the share client, then hands over to the
 * interactive shell or the command-file loop. Both loops look a line up first and pass only known
 * commands to RunLine. QuitFlag is the shared stop signal: it is tested between lines, and once it
 * is seen the main thread itself releases the connection and the library.
 */
#include "cli/cli_program.h"

#include "cli/command_runner.h"
#include "cli/command_table.h"
#include "cli/line_reader.h"
#include "cli/progress_timer.h"
#include "cli/share_client.h"

#include <memory>

namespace qz::cli {
namespace {

constexpr int kMaxProbes = 20;
constexpr const char* kUnknownCommandText = "Unknown command. '?' for help.\n";
constexpr const char* kLineTooLongText = "Command line too long (more than 255 characters).\n";
constexpr const char* kLineHasNulText = "Command line holds a NUL character.\n";
constexpr const char* kNoProbeText = "No Zorvek probe was found on the USB bus.\n";
constexpr const char* kUsageText =
    "Usage: Zorvek_CLI [-commandfile [-e] <file>]\n"
    "  (no argument)          the interactive Zorvek> shell; '?' lists its commands\n"
    "  -commandfile <file>    runs the commands of <file>, one a line\n"
    "  -commandfile -e <file> the same, stopping at the first failure\n"
    "  -h, --help             prints this text\n"
    "Exit codes: 0 normal, 2 after the command q, 5 invalid file (-e), 17 unknown command (-e),\n"
    "33 a command or the start-up failed (-e), or the run was interrupted.\n";

// The text for a line the reader refused; null for a line it gave.
const char* RefusedLineText(LineStatus status) {
    if (status == LineStatus::TooLong)
        return kLineTooLongText;
    if (status == LineStatus::HasNul)
        return kLineHasNulText;
    return nullptr;
}

// Keeps references to its arguments, so these must outlive it. CliShareThread stays null until Run
// builds it, and RunLine and ReleaseLibrary dereference it, so both may be called only after that
// point.
class Program {
public:
    Program(const ProgramArgs& args, ZorlibApi& lib, ConsoleOut& out, CliState& state, const ProgramIo& io)
        : args_(args),
          lib_(lib),
          out_(out),
          state_(state),
          io_(io),
          timer_(out, state.LongWriteFlag, io.dotPeriod),
          runner_(state, lib, out, nullptr) {}

    int Run();

private:
    int StartupFailure(const char* text);
    void Pause();
    void ListProbes();
    int Shell();
    int CommandFile();
    // Runs one command line with BusyFlag cleared; returns the outcome.
    CommandOutcome RunLine(const std::string& line, int code);
    // After the close handler: release the connection and the library.
    void ReleaseLibrary();

    const ProgramArgs& args_;
    ZorlibApi& lib_;
    ConsoleOut& out_;
    CliState& state_;
    const ProgramIo& io_;
    ProgressTimer timer_;
    CommandRunner runner_;
    // Declared ahead of CliShareThread, which is constructed over it, and therefore destroyed
    // after it.
    ProbeShareLink CliShareLink;
    std::unique_ptr<tcp_thread> CliShareThread;
    bool probeLibraryAsked_ = false;  // Init ran: a start-up failure may be a missing probe
};

void Program::Pause() {
    // Without a terminal there is nobody to press Enter, so redirected input is not read here.
    if (!io_.inputIsTerminal)
        return;
    out_.Write("Press Enter to continue . . . ");
    LineReader reader(io_.inputFd, io_.wakeFd, &state_.QuitFlag);
    std::string line;
    reader.Next(line);
}

int Program::StartupFailure(const char* text) {
    out_.Write(text);
    // The probe count is asked for only after Init was tried; a timer that fails to start comes
    // before any library call.
    if (probeLibraryAsked_ && lib_.ProbesOnBus() < 1)
        out_.Write(kNoProbeText);
    Pause();
    // A start-up failure gives 33 only for a command file with -e; otherwise the exit code is 0.
    return args_.commandFile && args_.stopAtFirstFailure ? kExitCommandFailed : kExitNormal;
}

void Program::ListProbes() {
    const char* serials[kMaxProbes] = {};
    state_.CliProbeCount = lib_.GetDeviceCount(serials);
    out_.Print("Connected device number: %d\n", state_.CliProbeCount);
    state_.ProbeSerials.clear();
    // CliProbeCount keeps the full number, but the list stops at the array's size: with 25 probes
    // the heading says 25 and 20 serials follow. A null serial is stored as an empty text.
    for (int i = 0; i < state_.CliProbeCount && i < kMaxProbes; ++i) {
        state_.ProbeSerials.emplace_back(serials[i] != nullptr ? serials[i] : "");
        out_.Print("    #%d SN %s\n", i, state_.ProbeSerials.back().c_str());
    }
}

CommandOutcome Program::RunLine(const std::string& line, int code) {
    CliShareThread->SetBusy(true);
    const CommandOutcome outcome = runner_.Execute(line, code);
    CliShareThread->SetBusy(false);
    return outcome;
}

// The order matters. The share client stops first, because its hook can call DisConnect on the
// same library. The connection is closed only in state kConnected, so one handed to a window
// program is left alone, and UnInit comes last.
void Program::ReleaseLibrary() {
    CliShareThread->Stop();
    if (state_.CliConnectState == kConnected) {
        lib_.DisConnect();
        state_.CliConnectState = kNotConnected;
    }
    if (!lib_.UnInit())
        out_.Write("Fail to release Zorvek.\n");
}

int Program::Shell() {
    // Tries the probes in listed order and stays with the first that ChangeProbe accepts.
    for (const std::string& serial : state_.ProbeSerials) {
        if (state_.QuitFlag)
            break;
        if (runner_.ChangeProbe(serial)) {
            out_.Write("Type '?' for help\n");
            break;
        }
    }
    // With no connection the prompt is never shown, and the exit code is still 0.
    if (state_.CliConnectState == kNotConnected) {
        Pause();
        return kExitNormal;
    }
    LineReader reader(io_.inputFd, io_.wakeFd, &state_.QuitFlag);
    std::string line;
    while (!state_.QuitFlag) {
        out_.Write("Zorvek>");
        const LineStatus status = reader.Next(line);
        if (status == LineStatus::End) {
            // Ends the prompt's line, since no Enter was typed at end of input.
            out_.Write("\n");
            break;
        }
        if (status == LineStatus::Interrupted)
            break;
        // A refused line never reaches the command lookup; the shell reports it and prompts again.
        if (const char* refused = RefusedLineText(status)) {
            out_.Write(refused);
            continue;
        }
        // Empty lines are skipped silently. Of the outcomes only Quit matters here: a failed
        // command leaves the shell running.
        const int code = LookupCommand(line);
        if (code == kUnknownCommand) {
            out_.Write(kUnknownCommandText);
        } else if (code != kEmptyLine && RunLine(line, code) == CommandOutcome::Quit) {
            return kExitQuit;
        }
    }
    if (state_.QuitFlag)
        ReleaseLibrary();
    return kExitNormal;
}

int Program::CommandFile() {
    const CommandFileContents file = ReadCommandFile(args_.fileName, &state_.QuitFlag);
    const std::vector<CommandFileLine>& lines = file.lines;
    const bool stop = args_.stopAtFirstFailure;
    if (lines.empty()) {
        // Reading also watches QuitFlag, so an empty result can mean an interruption. Testing that
        // first keeps it from being reported as an invalid file.
        if (state_.QuitFlag) {
            ReleaseLibrary();
            return kExitCommandFailed;
        }
        out_.Write(file.refusal);
        out_.Write("The file is invalid.\n");
        return stop ? kExitInvalidFile : kExitNormal;
    }
    for (const CommandFileLine& line : lines) {
        if (state_.QuitFlag)
            break;
        const char* refused = RefusedLineText(line.status);
        // A refused line is treated as an unknown command with its own message, so with -e it also
        // ends the run with 17; without -e the next line follows.
        const int code = refused != nullptr ? kUnknownCommand : LookupCommand(line.text);
        if (code == kUnknownCommand) {
            out_.Write(refused != nullptr ? refused : kUnknownCommandText);
            if (stop)
                return kExitUnknownLine;
            continue;
        }
        if (code == kEmptyLine)
            continue;
        const CommandOutcome outcome = RunLine(line.text, code);
        if (outcome == CommandOutcome::Quit)
            return kExitQuit;
        // Failure ends the run only with -e, whereas Quit above ends it in either mode.
        if (outcome == CommandOutcome::Failed && stop)
            return kExitCommandFailed;
    }
    // Also catches a flag set during the last command, when the loop has ended by itself. An
    // interrupted run gives 33 even without -e.
    if (state_.QuitFlag) {
        ReleaseLibrary();
        return kExitCommandFailed;
    }
    return kExitNormal;
}

int Program::Run() {
    if (args_.usage) {
        out_.Write(kUsageText);
        return kExitNormal;
    }
    if (!timer_.Start())
        return StartupFailure("Fail to create thread.\n");
    out_.Write("Zorvek_CLI V1.4.7.30289. \n");
    state_.CliConnectState = kNotConnected;
    // Set before Init, so that a failing Init makes StartupFailure check for a missing probe.
    probeLibraryAsked_ = true;
    if (!lib_.Init())
        return StartupFailure("Fail to initialize Zorvek.\n");
    ListProbes();
    // Built as the window program builds its half, and never started: no request is ever sent.
    CliShareThread =
        std::make_unique<tcp_thread>(CliShareLink, state_, out_,
                                     tcp_thread::Hooks{[this] { return lib_.DisConnect() != 0; },
                                                       [this] { return runner_.ConnectTarget(); }});
    // The runner was constructed with a null share client, so this must happen before either loop
    // executes a command. The hooks capture this object, which must therefore outlive the client.
    runner_.SetShareClient(CliShareThread.get());
    return args_.commandFile ? CommandFile() : Shell();
}

}  // namespace

ProgramArgs ParseProgramArgs(const std::vector<std::string>& args) {
    ProgramArgs parsed;
    if (args.empty())
        return parsed;
    if (args[0] == "-h" || args[0] == "--help") {
        parsed.usage = true;
        return parsed;
    }
    // Set before the word is checked, so an unrecognised first argument selects the command-file
    // runner with an empty name rather than the shell.
    parsed.commandFile = true;
    if (args[0] != "-commandfile")
        return parsed;
    size_t next = 1;
    // -e counts only directly after -commandfile. "-commandfile -e a.txt" moves next from 1 to 2
    // and takes a.txt, while in "-commandfile a.txt -e" the last word is ignored.
    if (next < args.size() && args[next] == "-e") {
        parsed.stopAtFirstFailure = true;
        ++next;
    }
    if (next < args.size())
        parsed.fileName = args[next];
    return parsed;
}

int RunProgram(const ProgramArgs& args, ZorlibApi& lib, ConsoleOut& out, CliState& state,
               const ProgramIo& io) {
    Program program(args, lib, out, state, io);
    return program.Run();
}

}  // namespace qz::cli
