// The process's stop request: set when the operation under way is to end early (a window closed,
// a progress dialog cancelled). Every wait of the program's own code ends at it: SleepMs returns at
// once, and the target code's polls and probe exchanges fail at their next step.
#pragma once

#include <atomic>

namespace qz::platform {

// The flag itself. A lone store of true is safe from a signal handler (it wakes no sleeper then).
std::atomic<bool>& StopFlag();

// Sets the flag and wakes every SleepMs under way.
void RequestStop();
// Clears the flag: the next operation runs to its end again.
void ClearStopRequest();
bool StopIsRequested();

}  // namespace qz::platform
