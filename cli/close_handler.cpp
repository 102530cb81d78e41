#include "cli/close_handler.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace qz::cli {
namespace {

std::atomic<bool>* g_quitFlag = nullptr;
StopRequest g_stopRequest = nullptr;
int g_wakePipe[2] = {-1, -1};
constexpr int kCloseSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Only async-signal-safe work: an atomic store and a write to a pipe.
void OnCloseSignal(int) {
    const int savedErrno = errno;
    if (g_quitFlag != nullptr)
        g_quitFlag->store(true);
    if (g_stopRequest != nullptr)
        g_stopRequest();
    if (g_wakePipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(g_wakePipe[1], &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

int InstallCloseHandler(std::atomic<bool>& quitFlag, StopRequest stopRequest) {
    g_quitFlag = &quitFlag;
    g_stopRequest = stopRequest;
    if (g_wakePipe[0] < 0 && ::pipe2(g_wakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_wakePipe[0] = g_wakePipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnCloseSignal;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read returns so the flag is seen. SA_RESETHAND: a second signal
    // of the same kind ends the process at once, for a command that does not return.
    action.sa_flags = SA_RESETHAND;
    for (int sig : kCloseSignals)
        ::sigaction(sig, &action, nullptr);
    return g_wakePipe[0];
}

void RemoveCloseHandler() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (int sig : kCloseSignals)
        ::sigaction(sig, &action, nullptr);
    for (int& fd : g_wakePipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
    g_quitFlag = nullptr;
    g_stopRequest = nullptr;
}

}  // namespace qz::cli
