// The console programmer from its arguments to its exit code: start-up, the interactive shell
// and the command-file runner. main() only binds the real library, the terminal and the signals.
#pragma once

#include "cli/cli_state.h"
#include "cli/console_out.h"
#include "cli/zorlib_api.h"

#include <chrono>
#include <string>
#include <vector>

namespace qz::cli {

enum ExitCode : int {
    kExitNormal = 0,
    kExitQuit = 2,           // the command `q`
    kExitInvalidFile = 5,    // "The file is invalid." with -e
    kExitUnknownLine = 17,   // an unknown (or too long) line with -e
    kExitCommandFailed = 33  // a failing command with -e, a start-up failure with -e, an interrupted run
};

struct ProgramArgs {
    bool usage = false;               // "-h" or "--help": the usage text, nothing else
    bool commandFile = false;         // otherwise the interactive shell
    bool stopAtFirstFailure = false;  // "-e"
    std::string fileName;             // empty: no file is read
};

// Arguments after the program name: none, "-h" or "--help", or "-commandfile" [ "-e" ] <name>;
// further ones are ignored. Any other first argument selects the command-file runner with no file.
ProgramArgs ParseProgramArgs(const std::vector<std::string>& args);

struct ProgramIo {
    int inputFd = 0;  // the shell's input
    int wakeFd = -1;  // readable when the close handler ran
    bool inputIsTerminal = false;
    std::chrono::milliseconds dotPeriod{1000};
};

int RunProgram(const ProgramArgs& args, ZorlibApi& lib, ConsoleOut& out, CliState& state,
               const ProgramIo& io);

}  // namespace qz::cli
