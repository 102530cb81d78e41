// The process's stop request: set when the operation under way is to end early (a window closed,
// a progress dialog cancelled). RequestStop ends every wait of the program's own code: SleepMs
// returns at once, and the target code's probe exchanges, polls and routine waits fail at their
// next step.
#pragma once

#include <atomic>

namespace qz::platform {

// The flag the target code's routine waits check. A lone store of true ends those waits only (the
// programming library's stop does that; it is safe from a signal handler and wakes no sleeper).
std::atomic<bool>& StopFlag();

// Sets the flag, stops every further probe exchange and sleep, and wakes every SleepMs under way.
void RequestStop();
// Clears both: the next operation runs to its end again.
void ClearStopRequest();
// Whether RequestStop was called (and not cleared since).
bool StopIsRequested();

}  // namespace qz::platform
