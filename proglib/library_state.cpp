/*
 * Keeps the host's link settings and the probe list, and hands target replacement and progress
 * lookup on to the shared target layer. Settings are stored unchecked; UnusableLinkText judges
 * them later, and its empty result means the link can be used.
 */
#include "proglib/library_state.h"

#include <utility>

#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace zorlib {

int32_t McuDllLoadOutsideFlag = 0;
std::map<int32_t, const char*> ProbeList;
int32_t ProbeCount = 0;
int32_t RequestedSpeedKHz = static_cast<int32_t>(kProgrammingLibraryClockHz / 1000u);
int32_t RequestedInterface = 1;

namespace {

// The programming library's debug clock differs from the window program's.
const bool kClockSet = [] {
    // Runs during static initialisation; kClockSet exists only to trigger this assignment.
    TargetClockHz = kProgrammingLibraryClockHz;
    return true;
}();

}  // namespace

// The wire is tested before the clock, so when both are unusable only the wire is named.
std::string UnusableLinkText() {
    // 2 is cJTAG, which the probe library's wire set-up takes as well.
    if (RequestedInterface < 0 || RequestedInterface > 2) {
        return "The debug interface " + std::to_string(RequestedInterface) +
               " cannot be used: choose 1 for SWD, 0 for JTAG or 2 for cJTAG.";
    }
    if (RequestedSpeedKHz < 1 || RequestedSpeedKHz > kMaxDebugClockKHz) {
        return "The debug clock of " + std::to_string(RequestedSpeedKHz) +
               " kHz cannot be used: choose 1 to " + std::to_string(kMaxDebugClockKHz) + " kHz.";
    }
    return {};
}

void SetCurrentTarget(std::unique_ptr<QZ32MCU> target) {
    ReplaceCurrentTarget(std::move(target));
}

std::shared_ptr<ProgressBlock> PublishedProgress() {
    return ProgressBlockInUse();
}

}  // namespace zorlib
