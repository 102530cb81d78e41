/*
 * Copies a rectangle of the root window's pixels from the X server into packed RGB bytes, top row
 * first.
 */
#include "x_capture.h"

// Kept apart from the test framework: Xlib's macros clash with its names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace qz::gui::testing {

std::vector<uint8_t> CaptureScreenRect(void* display, int x, int y, int width, int height) {
    auto* dpy = static_cast<Display*>(display);
    // Waits until the server has handled the requests queued so far, so the image includes drawing
    // already sent on this connection.
    XSync(dpy, False);
    XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<uint8_t> rgb;
    rgb.reserve(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) {
            const unsigned long pixel = XGetPixel(image, column, row);
            // The fixed shifts need eight bits per channel with red on top: pixel 0x123456 gives
            // 0x12, 0x34, 0x56.
            rgb.push_back(static_cast<uint8_t>((pixel & image->red_mask) >> 16));
            rgb.push_back(static_cast<uint8_t>((pixel & image->green_mask) >> 8));
            rgb.push_back(static_cast<uint8_t>(pixel & image->blue_mask));
        }
    }
    XDestroyImage(image);
    return rgb;
}

}  // namespace qz::gui::testing
