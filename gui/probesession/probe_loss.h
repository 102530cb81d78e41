// A Target command that failed because the probe left (unplugged, powered off, no longer
// answering) must not leave the window saying "connected": the chip's own failure texts would
// read as a chip fault and every later command would fail again the same way.
#pragma once

#include <atomic>
#include <string>

#include "gui/probesession/connect_commands.h"

namespace qz::gui {

// The output line after the probe `serial` was found gone.
std::string ProbeGoneLine(const std::string& serial);
// The status bar's text while the probe is gone.
inline constexpr const char* kProbeGoneStatus = "Probe disconnected";

// Whether the open probe answers a one-packet request; true when no probe is open (nothing to ask).
bool OpenProbeAnswers();

// The probe line when a target is connected and its probe no longer answers; empty otherwise.
// Asks the probe: only from the thread that uses it (no worker running, or the worker itself).
std::string ProbeGoneText();

// The target's message boxes during one command. A failure after the probe left comes with the
// target's own texts first ("halt error code : 1", "Halt CPU failed!"), which read as a chip fault:
// the first box of the command whose probe no longer answers says that the probe is gone instead,
// and the target texts after it, which only repeat the loss, are not shown.
class ProbeLossMessages {
public:
    // What to show for the target's `text`; empty: nothing. Any thread that may use the probe.
    std::string BoxText(const std::string& text);
    // A new command starts: its boxes are judged afresh.
    void NextCommand() { said_ = false; }

private:
    std::atomic<bool> said_{false};
};

// After a Target command that left a target connected: when the probe no longer answers, its
// handle is released, the target is marked disconnected and the view is told; true then.
bool DisconnectIfProbeGone(TargetView& view);

}  // namespace qz::gui
