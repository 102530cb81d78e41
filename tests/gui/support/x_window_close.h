// Asks a top-level window to close as a window manager does for its close button or Alt+F4: the
// WM_DELETE_WINDOW message of the WM_PROTOCOLS kind, sent to the window through the X server
// (the private server runs no window manager).
#pragma once

namespace qz::gui::testing {

// `display` is the toolkit's X connection, `window` the X window of the top-level window.
void SendWindowManagerClose(void* display, unsigned long window);

}  // namespace qz::gui::testing
