/*
 * Notes the connection state at the gate, then runs a handler with g_idle lowered.
 */
#include "gui/frame/probe_gate.h"

#include "gui/core/probe_share_server.h"
#include "gui/frame/frame_globals.h"
#include "targets/target_globals.h"

namespace qz::gui {

int32_t RequestProbeAccess() {
    g_probeShareState = TargetConnectState != 0 ? 2 : 0;
    return 1;
}

bool RunGuarded(const std::function<void()>& handler) {
    if (RequestProbeAccess() == 0)
        return false;
    // A destructor does the reset, so a handler that throws cannot skip it.
    struct IdleAgain {
        ~IdleAgain() { g_idle = 1; }
    } idleAgain;
    g_idle = 0;
    handler();
    return true;
}

}  // namespace qz::gui
