// Zorvek_CLI: the console programmer over libZorlib.so.
#include "Zorlib.h"
#include "cli/cli_program.h"
#include "cli/close_handler.h"
#include "cli/zorlib_binding.h"

#include <unistd.h>

#include <cstdlib>

namespace {

// The session tests shorten the progress-dot period (1 to 1000 ms), so that a transfer shows its
// dots without lasting seconds.
std::chrono::milliseconds DotPeriod() {
    constexpr long kDefaultMs = 1000;
    const char* text = std::getenv("QZ_CLI_DOT_PERIOD_MS");
    const long ms = text != nullptr ? std::strtol(text, nullptr, 10) : kDefaultMs;
    return std::chrono::milliseconds(ms >= 1 && ms <= kDefaultMs ? ms : kDefaultMs);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace qz::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    const ProgramArgs parsed = ParseProgramArgs(args);  // before anything starts

    static CliState state;
    ConsoleOut out;
    ProgramIo io;
    io.inputFd = STDIN_FILENO;
    io.inputIsTerminal = ::isatty(STDIN_FILENO) != 0;
    io.dotPeriod = DotPeriod();
    io.wakeFd = InstallCloseHandler(state.QuitFlag, [] { Zorlib_RequestStop(); });
    const int code = RunProgram(parsed, LinkedZorlib(), out, state, io);
    RemoveCloseHandler();
    return code;
}
