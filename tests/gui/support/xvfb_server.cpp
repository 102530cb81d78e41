/*
 * Starts Xvfb as a child process, learns its display number through a pipe and exports it in the
 * environment; the destructor ends the child. Construct it before the toolkit opens its display,
 * which is when the variables count.
 */
#include "xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "sim/testing/hang_guard.h"

namespace qz::gui::testing {

XvfbServer::XvfbServer() {
    int fds[2];
    // Close-on-exec shuts both original ends in Xvfb; the child's dup() lacks the flag and
    // survives the exec.
    if (pipe2(fds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0)
        throw std::runtime_error("fork");
    if (pid_ == 0) {
        // The write end is the only descriptor the server keeps open for us.
        const int writeFd = dup(fds[1]);
        const std::string fd = std::to_string(writeFd);
        const int devNull = open("/dev/null", O_RDWR);
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the parent's copy closed, a child that dies early ends the pipe, so read() returns 0 at
    // once instead of the loop waiting out the deadline.
    close(fds[1]);
    // The server writes its display number and a line feed once it accepts clients.
    std::string number;
    const auto deadline = qz::testing::HangDeadline();
    while (number.empty() || number.back() != '\n') {
        pollfd p{fds[0], POLLIN, 0};
        if (poll(&p, 1, qz::testing::PollMsLeft(deadline)) <= 0)
            break;
        char c;
        if (read(fds[0], &c, 1) != 1)
            break;
        number += c;
    }
    close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        // A constructor that throws gets no destructor call, so the child is killed and reaped
        // here.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        throw std::runtime_error("Xvfb did not start (is it installed?)");
    }
    number.pop_back();
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    setenv("GDK_BACKEND", "x11", 1);
    // No accessibility bus in tests.
    setenv("NO_AT_BRIDGE", "1", 1);
}

XvfbServer::~XvfbServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

}  // namespace qz::gui::testing
