// Reading a child process's output and waiting for its end, each bounded by a deadline from
// hang_guard.h. The reader keeps its end of the pipe open until the child has ended, so that a
// slow child never dies of SIGPIPE because the test stopped listening.
#pragma once

#include "sim/testing/hang_guard.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>

namespace qz::testing {

// Appends what `fd` gives to `text` until `until` appears in it, or (with `until` empty) until
// end of file. False when the deadline passed first, or the file ended before `until` appeared.
inline bool ReadUntil(int fd, std::string& text, std::string_view until,
                      std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        if (!until.empty() && text.find(until) != std::string::npos)
            return true;
        pollfd fds{fd, POLLIN, 0};
        const int ready = ::poll(&fds, 1, PollMsLeft(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)  // end of file (a pseudo-terminal reports EIO once the child has gone)
            return until.empty();
        text.append(buffer, static_cast<size_t>(n));
    }
}

// How a child ended, as a shell shows it: its exit code, or 128 + the signal that ended it.
inline int ShellStatus(int status) {
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Waits for `pid` to end; its status as ShellStatus gives it. When the deadline passes first the
// child is killed and the answer is -1. Event-driven through a process file descriptor.
inline int WaitChild(pid_t pid, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    const int pidFd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (pidFd >= 0) {
        pollfd fds{pidFd, POLLIN, 0};
        int ready = 0;
        while ((ready = ::poll(&fds, 1, PollMsLeft(deadline))) < 0 && errno == EINTR) {
        }
        ::close(pidFd);
        if (ready == 0)
            ::kill(pid, SIGKILL);
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        return ready == 0 ? -1 : ShellStatus(status);
    }
    // Without process file descriptors: check now and then until the deadline.
    for (;;) {
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid)
            return ShellStatus(status);
        if (ended < 0 && errno != EINTR)
            return -1;
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace qz::testing
