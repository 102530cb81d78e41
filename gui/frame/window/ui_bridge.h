// The one way from any thread to the window: output lines, message boxes and questions. Everything
// goes through one queue in order, so a line the user-interface thread writes after a worker ended
// follows all of that worker's lines. The user-interface thread runs the queue (the toolkit's
// CallAfter); a worker asking a box or a question waits for the answer, or for a stop request.
// Once detached (the frame is going away) nothing queued runs and askers get no answer.
#pragma once

#include <functional>
#include <memory>
#include <string>

class wxEvtHandler;

namespace qz::gui {

class UiBridge {
public:
    using LineSink = std::function<void(const std::string& line)>;
    // Shows a modal box with the toolkit's message-box style bits; returns the button's id.
    using BoxSink = std::function<int(const std::string& text, long style)>;

    // `target` receives the queued calls; it must outlive the bridge or be detached first.
    UiBridge(wxEvtHandler* target, LineSink lines, BoxSink boxes);
    ~UiBridge();
    UiBridge(const UiBridge&) = delete;
    UiBridge& operator=(const UiBridge&) = delete;

    // Runs on the calling thread before each line, call or box is queued (it may queue lines of
    // its own first: the console's). Set before other threads use the bridge.
    void SetBeforeEachItem(std::function<void()> hook);

    // Any thread.
    void Line(std::string text);
    // Any thread: `call` runs on the user-interface thread in the queue's order (after the lines
    // queued before it); never once detached.
    void Post(std::function<void()> call);
    // Any thread. A worker waits for the answer; `stopAnswer` when a stop request or the detach
    // comes first.
    int Box(std::string text, long style, int stopAnswer);
    // Wakes every worker waiting for an answer; their boxes are not shown any more.
    void RequestStop();
    // Before the next worker starts: its boxes wait for answers again.
    void ClearStop();
    // From here on nothing queued runs; waiting workers wake.
    void Detach();

    // Runs what is queued (the user-interface thread; the queued call does this).
    void Drain();

private:
    struct State;
    std::shared_ptr<State> state_;
    std::function<void()> beforeEach_;
};

}  // namespace qz::gui
