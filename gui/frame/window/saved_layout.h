// The pane layout the frame saves between runs (the pane manager's perspective text), mended
// where an older build left it unusable for today's panes.
#pragma once

#include <string>

namespace qz::gui {

// The layout with the pane `paneName` at least `paneWidth` pixels wide where it docks at the
// left or right: its best width and its dock's width (which also holds two borders of
// `borderWidth`) are raised, never lowered. Everything else the user arranged stays as saved; a
// pane that floats, sits in a top or bottom dock, or is not in the text, and a text that is not a
// layout, leave the text unchanged.
std::string WidenSavedSideDock(const std::string& layout, const std::string& paneName, int paneWidth,
                               int borderWidth);

}  // namespace qz::gui
