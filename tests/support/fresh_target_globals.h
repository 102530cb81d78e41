// The target families' process globals as a fresh program has them (SWD, the programming
// library's clock, nothing connected or chosen), for tests that connect a target object to the
// simulator. Sleeps are not waited.
#pragma once

#include "platform/sleep.h"
#include "targets/target_globals.h"

namespace qz::targets::testing {

inline void FreshTargetGlobals() {
    qz::platform::SetSleepScale(0.0);
    TargetConnectState = 0;
    TargetInterface = 1;
    TargetClockHz = kProgrammingLibraryClockHz;
    SelectedAP = -1;
    ResetBeforeConnectFlag = 0;
    SelectedPartNo = SimpleStr();
    StopRequested = false;
}

}  // namespace qz::targets::testing
