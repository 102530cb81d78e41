#include "x_window_close.h"

// Kept apart from the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>

namespace qz::gui::testing {

void SendWindowManagerClose(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &event);
    XFlush(dpy);
}

}  // namespace qz::gui::testing
