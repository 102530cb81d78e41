#include "proglib/library_state.h"

#include <utility>

#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace zorlib {

int32_t McuDllLoadOutsideFlag = 0;
std::map<int32_t, const char*> ProbeList;
int32_t ProbeCount = 0;

namespace {

// The programming library's debug clock differs from the window program's.
const bool kClockSet = [] {
    TargetClockHz = kProgrammingLibraryClockHz;
    return true;
}();

}  // namespace

void SetCurrentTarget(std::unique_ptr<QZ32MCU> target) {
    ReplaceCurrentTarget(std::move(target));
}

std::shared_ptr<ProgressBlock> PublishedProgress() {
    return ProgressBlockInUse();
}

}  // namespace zorlib
