// A private X server for one test process: Xvfb on the first free display, which it names itself
// through -displayfd, so tests of both build presets run side by side. DISPLAY and GDK_BACKEND
// point at it while it lives.
#pragma once

#include <sys/types.h>

#include <string>

namespace qz::gui::testing {

class XvfbServer {
public:
    // Throws std::runtime_error when Xvfb does not start or name its display.
    XvfbServer();
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace qz::gui::testing
