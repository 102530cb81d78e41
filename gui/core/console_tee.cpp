#include "gui/core/console_tee.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/fd_io.h"

namespace qz::gui {

namespace {

constexpr int kPollSliceMs = 50;       // how soon the reader sees a stop request
constexpr size_t kLongestLine = 4096;  // a longer line is handed on in pieces

// Set while this thread hands lines on, so a sink that writes a line of its own does not
// flush again.
thread_local bool t_flushing = false;

// How many distinct lines one action remembers; more are handed on as they come.
constexpr size_t kActionLinesKept = 256;

// The tee that runs, for ConsoleAction.
std::atomic<ConsoleTee*> g_runningTee{nullptr};

}  // namespace

ConsoleTee::~ConsoleTee() {
    Stop();
}

bool ConsoleTee::Start(Sink sink) {
    if (Started())
        return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    std::fflush(stdout);
    const int original = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (original < 0 || ::dup2(fds[1], STDOUT_FILENO) < 0) {
        if (original >= 0)
            ::close(original);
        ::close(fds[0]);
        ::close(fds[1]);
        return false;
    }
    ::close(fds[1]);  // the write end lives on as descriptor 1 only
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard lock(mutex_);
        sink_ = std::move(sink);
        readFd_ = fds[0];
        originalFd_ = original;
        pending_.clear();
        actionDepth_ = 0;
        actionLines_.clear();
    }
    stop_ = false;
    thread_ = std::thread([this] { Run(); });
    g_runningTee = this;
    return true;
}

void ConsoleTee::Stop() {
    if (!Started())
        return;
    ConsoleTee* self = this;
    g_runningTee.compare_exchange_strong(self, nullptr);
    std::fflush(stdout);
    stop_ = true;
    thread_.join();
    std::lock_guard lock(mutex_);
    ReadPending();
    ::dup2(originalFd_, STDOUT_FILENO);
    ::close(originalFd_);
    originalFd_ = -1;
    HandLines(true);
    ::close(readFd_);
    readFd_ = -1;
    sink_ = nullptr;
}

void ConsoleTee::Flush() {
    if (t_flushing)
        return;
    // Outside the lock: the stream's buffer may be waiting for the reader to make room.
    std::fflush(stdout);
    std::lock_guard lock(mutex_);
    if (readFd_ < 0)
        return;
    ReadPending();
    HandLines(true);
}

void ConsoleTee::Run() {
    while (!stop_) {
        pollfd fds{readFd_, POLLIN, 0};
        const int ready = ::poll(&fds, 1, kPollSliceMs);
        if (ready > 0 && (fds.revents & POLLIN) != 0) {
            Flush();
        } else if (ready > 0) {
            return;  // every writer is gone
        }
    }
}

void ConsoleTee::ReadPending() {
    char buffer[1024];
    for (;;) {
        const ssize_t n = ::read(readFd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        platform::WriteAll(originalFd_, buffer, static_cast<size_t>(n));
        pending_.append(buffer, static_cast<size_t>(n));
        if (pending_.size() >= kLongestLine)
            HandLines(false);
    }
}

void ConsoleTee::HandLines(bool partialToo) {
    // A writer flushes each message whole, so text without its line end is a message too
    // ("send failed").
    t_flushing = true;
    size_t from = 0;
    while (from < pending_.size()) {
        size_t end = pending_.find('\n', from);
        if (end == std::string::npos) {
            if (!partialToo && pending_.size() - from < kLongestLine)
                break;
            end = pending_.size();
        }
        size_t next = end < pending_.size() ? end + 1 : end;
        if (end - from > kLongestLine) {
            end = from + kLongestLine;
            next = end;
        }
        std::string line = pending_.substr(from, end - from);
        from = next;
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        const bool repeated = actionDepth_ > 0 && actionLines_.count(line) != 0;
        if (actionDepth_ > 0 && !repeated && actionLines_.size() < kActionLinesKept)
            actionLines_.insert(line);
        if (!line.empty() && sink_ && !repeated)
            sink_(line);
    }
    pending_.erase(0, from);
    t_flushing = false;
}

void ConsoleTee::SetInAction(bool inAction) {
    Flush();
    std::lock_guard lock(mutex_);
    actionDepth_ += inAction ? 1 : -1;
    if (actionDepth_ == 0)
        actionLines_.clear();
}

ConsoleAction::ConsoleAction() : tee_(g_runningTee.load()) {
    if (tee_ != nullptr)
        tee_->SetInAction(true);
}

ConsoleAction::~ConsoleAction() {
    if (tee_ != nullptr && g_runningTee.load() == tee_)
        tee_->SetInAction(false);
}

}  // namespace qz::gui
