// A Target command that failed because the probe left (unplugged, powered off, no longer
// answering) must not leave the window saying "connected": the chip's own failure texts would
// read as a chip fault and every later command would fail again the same way.
#pragma once

#include <string>

#include "gui/probesession/connect_commands.h"

namespace qz::gui {

// The output line after the probe `serial` was found gone.
std::string ProbeGoneLine(const std::string& serial);
// The status bar's text while the probe is gone.
inline constexpr const char* kProbeGoneStatus = "Probe disconnected";

// Whether the open probe answers a one-packet request; true when no probe is open (nothing to ask).
bool OpenProbeAnswers();

// After a Target command that left a target connected: when the probe no longer answers, its
// handle is released, the target is marked disconnected and the view is told; true then.
bool DisconnectIfProbeGone(TargetView& view);

}  // namespace qz::gui
