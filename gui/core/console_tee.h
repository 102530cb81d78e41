// The window program's standard output, also shown in its window. The probe library and the
// probe-sharing link write their messages to standard output ("The probe ... is in use by another
// program.", "Another application may be using the Zorvek. ..."); a window program started from
// a desktop has no terminal, so every line written there is handed to a sink as well (the output
// pane), while the bytes still reach the original standard output.
//
// Order: a writer that shows a line of its own right after writing to standard output calls
// Flush first (the frame's bridge does it before every item), so the two lines keep their order.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>

namespace qz::gui {

class ConsoleTee {
public:
    using Sink = std::function<void(const std::string& line)>;

    ConsoleTee() = default;
    ~ConsoleTee();  // Stop
    ConsoleTee(const ConsoleTee&) = delete;
    ConsoleTee& operator=(const ConsoleTee&) = delete;

    // Routes file descriptor 1 through a pipe read by a thread of this object; false (nothing
    // changed) when the pipe or the thread cannot be made.
    bool Start(Sink sink);
    // Puts the original standard output back, hands the last lines to the sink and joins.
    void Stop();
    bool Started() const { return thread_.joinable(); }

    // Any thread: hands every line written so far to the sink now, on the calling thread. A call
    // from inside the sink does nothing.
    void Flush();

private:
    friend class ConsoleAction;

    void Run();
    void ReadPending();
    void HandLines(bool partialToo);
    // An action starts or ends: what was written before is handed on under the old rule.
    void SetInAction(bool inAction);

    std::mutex mutex_;
    Sink sink_;
    std::string pending_;  // bytes read and not yet handed on (bounded)
    int readFd_ = -1;
    int originalFd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    int actionDepth_ = 0;
    std::set<std::string> actionLines_;  // lines handed on during the action (bounded)
};

// One user action (a Connect) may open the probe several times, and the probe library says its
// refusal ("The probe ... is in use by another program.") at each open. While a ConsoleAction
// lives, a line already handed to the sink during it is not handed on again; standard output
// still gets every byte. Acts on the tee that runs (none: nothing to do). User-interface thread.
class ConsoleAction {
public:
    ConsoleAction();
    ~ConsoleAction();
    ConsoleAction(const ConsoleAction&) = delete;
    ConsoleAction& operator=(const ConsoleAction&) = delete;

private:
    ConsoleTee* tee_;
};

}  // namespace qz::gui
