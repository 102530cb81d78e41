// The close handler: SIGINT, SIGTERM and SIGHUP set QuitFlag and wake a blocked read. The main
// thread sees the flag after the running command has returned and releases the library itself.
// A second signal of the same kind takes the default action.
#pragma once

#include <atomic>

namespace qz::cli {

// Called from the handler itself, so it must be async-signal-safe: it asks the library to end
// the running command's waits, so that the flag is seen within a second.
using StopRequest = void (*)();

// Installs the handler for `quitFlag` (and `stopRequest`, when given); returns the descriptor that
// becomes readable on a signal (for LineReader), or -1 when the wake pipe cannot be made (the flag
// still works).
int InstallCloseHandler(std::atomic<bool>& quitFlag, StopRequest stopRequest = nullptr);

// Puts the default actions back and closes the wake pipe.
void RemoveCloseHandler();

}  // namespace qz::cli
