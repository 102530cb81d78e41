/*
 * Puts a check for the shared probe in front of each guarded handler. RunGuarded asks
 * RequestProbeAccess first and clears g_idle only while the handler runs; AnswerClientRequestNow
 * passes that flag on when a peer wants the probe.
 */
#include "gui/probesession/probe_gate.h"

#include "gui/probesession/frame_globals.h"
#include "targets/target_globals.h"

namespace qz::gui {

std::unique_ptr<platform::ProbeShareLink> g_probeShareLink;
std::unique_ptr<ProbeShareServer> g_probeShareThread;

int32_t RequestProbeAccess() {
    if (!g_probeShareLink)
        return 1;
    // A connected link without its server object counts as no peer, so the command goes on.
    if (g_probeShareLink->Connected == 0 || !g_probeShareThread) {
        g_probeShareState = TargetConnectState != 0 ? 2 : 0;
        return 1;
    }
    return g_probeShareThread->AskPeerForProbe(TargetConnectState != 0, ReconnectTarget) ? 1 : 0;
}

bool RunGuarded(const std::function<void()>& handler) {
    if (RequestProbeAccess() == 0)
        return false;
    struct IdleAgain {
        ~IdleAgain() { g_idle = 1; }
    } idleAgain;
    g_idle = 0;
    handler();
    return true;
}

uint8_t AnswerClientRequestNow() {
    return AnswerClientRequest(g_probeShareState, g_idle != 0,
                               [] { return CurrentTarget ? CurrentTarget->PauseConnection() : 0; });
}

void ReconnectTarget() {
    if (CurrentTarget)
        CurrentTarget->Reconnect();
}

}  // namespace qz::gui
