// The Target menu's window tests: a frame connected to a simulated chip, the handlers run as the
// menu runs them, the progress and page dialogs shown for real with a scripted step inside their
// modal loops, and the bar's pixels read from the X server.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/progress/progress_poll.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui_bench.h"

namespace qz::gui::testing {

// What the scripted progress dialog saw.
struct ProgressSeen {
    std::string verdict;        // control 1006 at the verdict
    bool okEnabled = false;     // OK enabled at the verdict
    BarColour verdictColour{};  // the bar's pixels then
    BarColour runningColour{};  // the bar's pixels while running (when sampled)
    bool sampledRunning = false;
    int endedWith = 0;  // wxID_OK or wxID_CANCEL
};

// The ranges of the flash erases the simulator noted in its packet trace `trace`, in order.
std::vector<std::string> FlashErases(const std::string& trace);

bool Contains(const std::vector<std::string>& lines, const std::string& text);

class TargetMenuBench {
public:
    explicit TargetMenuBench(GuiSession& gui) : gui_(gui) {}

    // The pointer over the documents area, so keys go to the frame, then the key through the X
    // server.
    void PressInFrame(int keyCode, int modifiers = 0);
    // F8's option-byte dialog with its Reset clicked, which writes the option bytes (a failed write
    // leaves the dialog open: Cancel closes it); `beforeWrite` runs once the dialog shows.
    void ResetOptionBytesByF8(const std::function<void()>& beforeWrite = {});
    // F2 connects and F4 erases the chip through to its success verdict (the progress dialog
    // scripted from here on).
    void ExpectConnectAndEraseByKeys();

    // Connects through the frame's Connect (or, where the frame has none, the same steps).
    void Connect();
    // Runs a menu command as the menu does, then lets the window settle.
    void Run(int32_t commandId);
    // Output lines written since the last call.
    std::vector<std::string> NewLines();
    // Box texts since the last call.
    std::vector<std::string> NewBoxes();

    // The next progress dialogs are answered by OK once their verdict shows (recorded in Seen()).
    // With `closeWhileRunning` the first running tick samples the bar and asks the dialog to close.
    void ScriptProgress(bool closeWhileRunning = false, std::function<bool()> closeWhen = {});
    // Runs at each verdict, before OK is pressed.
    void OnVerdict(std::function<void()> check) { onVerdict_ = std::move(check); }
    const std::vector<ProgressSeen>& Seen() const { return seen_; }
    void ClearSeen() { seen_.clear(); }

    // The bar's colour in the middle of its left end, as the X server shows it.
    static BarColour SampleBar(CShowProgressDlg& dialog);
    // Whether the dialog is on the screen and its bar was painted there (a sample means something).
    static bool OnScreen(CShowProgressDlg& dialog);

private:
    GuiSession& gui_;
    size_t linesSeen_ = 0;
    size_t boxesSeen_ = 0;
    std::vector<ProgressSeen> seen_;
    std::function<void()> onVerdict_;
};

}  // namespace qz::gui::testing
