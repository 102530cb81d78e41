// The probe-sharing gate every guarded Target command (and the frame's close) passes first, and
// the frame around such a handler: g_idle is 0 while it runs and 1 again on every way out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "gui/core/probe_share_server.h"
#include "platform/probe_share.h"

namespace qz::gui {

// Built with the frame and released at its close. The program never starts the server, so the
// link is never connected; tests start it on a loopback listener.
extern std::unique_ptr<platform::ProbeShareLink> g_probeShareLink;
extern std::unique_ptr<ProbeShareServer> g_probeShareThread;

// 1: the command may go on; 0: another program holds the probe. Without a connected peer the gate
// notes in g_probeShareState whether a target connection is held and lets the command go on;
// with one it asks the peer for the probe (at most the server's bound) and, after a grant while
// connected, takes the target connection back.
int32_t RequestProbeAccess();

// Runs `handler` behind the gate; false when the gate refused (nothing ran).
bool RunGuarded(const std::function<void()>& handler);

// The server's decisions on the user-interface thread: the answer to a ClientRequest (pausing the
// held connection when idle) and the reconnect after a client left.
uint8_t AnswerClientRequestNow();
void ReconnectTarget();

}  // namespace qz::gui
