// The probe-sharing gate every guarded Target command (and the frame's close) passes first, and
// the frame around such a handler: g_idle is 0 while it runs and 1 again on every way out.
#pragma once

#include <cstdint>
#include <functional>

namespace qz::gui {

// 1: the command may go on; 0: another program holds the probe. No sharing link is connected in
// this program, so the gate notes in g_probeShareState whether a target connection is held and
// lets the command go on.
int32_t RequestProbeAccess();

// Runs `handler` behind the gate; false when the gate refused (nothing ran).
bool RunGuarded(const std::function<void()>& handler);

}  // namespace qz::gui
