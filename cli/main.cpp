// Zorvek_CLI: the console programmer over libZorlib.so.
#include "Zorlib.h"
#include "cli/cli_program.h"
#include "cli/close_handler.h"
#include "cli/zorlib_binding.h"

#include <unistd.h>

int main(int argc, char** argv) {
    using namespace qz::cli;
    std::vector<std::string> args(argv + 1, argv + argc);
    const ProgramArgs parsed = ParseProgramArgs(args);  // before anything starts

    static CliState state;
    ConsoleOut out;
    ProgramIo io;
    io.inputFd = STDIN_FILENO;
    io.inputIsTerminal = ::isatty(STDIN_FILENO) != 0;
    io.wakeFd = InstallCloseHandler(state.QuitFlag, [] { Zorlib_RequestStop(); });
    const int code = RunProgram(parsed, LinkedZorlib(), out, state, io);
    RemoveCloseHandler();
    return code;
}
