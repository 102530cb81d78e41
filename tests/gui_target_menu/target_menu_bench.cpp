/*
 * Drives the frame from a test and collects what it shows. Commands and keys go in through the
 * session, while the progress and option-byte dialogs are answered by callbacks that have to be
 * installed before the command that opens them, since they run inside its modal loop. Output lines
 * and message boxes come back as the difference against two counters, so a read consumes what it
 * returns. Where the frame's own Connect leaves no connection, the same steps are run directly on
 * the current target.
 */
#include "target_menu_bench.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/stattext.h>

#include <algorithm>

#include "QZDap.h"
#include "gui/frame/window/command_ids.h"
#include "gui/optionbytes/window/option_bytes_dialog.h"
#include "gui/progress/window/text_progress_ctrl.h"
#include "targets/class_registry.h"
#include "targets/current_target.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"
#include "x_capture.h"

// Xlib's header would bring in macros such as None, which can break enumerators of that name; this
// one declaration is enough for SampleBar.
extern "C" int XSync(struct _XDisplay* display, int discard);

namespace qz::gui::testing {

namespace {

// The connect steps, for a frame that has no Connect handler of its own.
bool ConnectDirectly() {
    // The core and series are still unknown, so the plain base object makes the connection and is
    // swapped as later steps learn more.
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
    if (CurrentTarget->ConnectProbe() == 0) {
        ADD_FAILURE() << "ConnectProbe";
        return false;
    }
    // Core kind 1 is passed on as 1 and any other nonzero kind as 2. The swap comes before
    // DebugInit, so that call and the recognition already run on the RISC-V object.
    if (CurrentTarget->CoreKind != 0)
        ReplaceCurrentTarget(MakeRiscvTargetForCoreKind(CurrentTarget->CoreKind == 1 ? 1 : 2));
    if (CurrentTarget->DebugInit() == 0) {
        ADD_FAILURE() << "DebugInit";
        return false;
    }
    if (CurrentTarget->RecognizeTarget(0) == 0) {
        ADD_FAILURE() << "Recognize";
        return false;
    }
    // The name comes from what recognition stored in the current target, so it is built before
    // that object is replaced.
    const SimpleStr name = MCUClassName(CurrentTarget->SeriesCode, CurrentTarget->FlashKB);
    std::unique_ptr<QZ32MCU> series = MCUClassRegistry::Instance().Create(name.GetText());
    if (!series)
        return false;
    ReplaceCurrentTarget(std::move(series));
    CurrentTarget->InitTarget();
    // No Connect handler ran to set the state, and Connect() reads 0 and -1 as not connected.
    TargetConnectState = 3;
    return true;
}

// A missing control gives an empty string, so a comparison fails instead of dereferencing null.
std::string LabelOf(wxDialog& dialog, int id) {
    wxWindow* window = dialog.FindWindow(id);
    return window ? std::string(window->GetLabel().utf8_str()) : std::string();
}

}  // namespace

std::vector<std::string> FlashErases(const std::string& trace) {
    static const std::string kNote = "NOTE flash erase ";
    std::vector<std::string> ranges;
    for (size_t at = trace.find(kNote); at != std::string::npos; at = trace.find(kNote, at + 1)) {
        const size_t from = at + kNote.size();
        // "NOTE flash erase 0x08000000-0x080003FF" gives "0x08000000-0x080003FF". On a last line
        // without a newline the count becomes huge and substr stops at the end of the trace.
        ranges.push_back(trace.substr(from, trace.find('\n', from) - from));
    }
    return ranges;
}

// Matches whole lines only; a part of a line does not count.
bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::find(lines.begin(), lines.end(), text) != lines.end();
}

void TargetMenuBench::PressInFrame(int keyCode, int modifiers) {
    wxWindow& documents = *gui_.Frame().GetClientWindow();
    gui_.PointAt(documents, wxPoint(documents.GetClientSize().x / 2, documents.GetClientSize().y / 2));
    gui_.PressKey(keyCode, modifiers);
}

void TargetMenuBench::ResetOptionBytesByF8(const std::function<void()>& beforeWrite) {
    SetOptionBytesDialogDriver([&](COptionBytesConfigDlg& dialog) {
        gui_.PumpUntil([&] { return dialog.IsShownOnScreen(); });
        gui_.Pump();
        if (beforeWrite)
            beforeWrite();
        EXPECT_TRUE(dialog.ResetButton().IsShown());
        gui_.ClickOn(dialog.ResetButton());
        gui_.Pump();
        // A dialog still shown after Reset means the write failed, and only Cancel then lets the
        // wait below finish.
        if (dialog.IsShown() && dialog.FindWindow(wxID_CANCEL) != nullptr)
            gui_.ClickOn(*dialog.FindWindow(wxID_CANCEL));
        gui_.PumpUntil([&] { return !dialog.IsShown(); });
        return dialog.GetReturnCode();
    });
    PressInFrame(WXK_F8);
    // The driver holds this call's parameter by reference, so it is removed before returning.
    SetOptionBytesDialogDriver({});
}

void TargetMenuBench::ExpectConnectAndEraseByKeys() {
    PressInFrame(WXK_F2);
    EXPECT_TRUE(Contains(NewLines(), "Connection successful!"));
    // Earlier records go first, so that Seen()[0] below is this erase.
    ClearSeen();
    ScriptProgress();
    PressInFrame(WXK_F4);
    ASSERT_EQ(Seen().size(), 1u);
    EXPECT_EQ(Seen()[0].verdict, "Chip Erase Successfully!");
}

void TargetMenuBench::Connect() {
    gui_.Frame().DispatchCommand(kIdTargetConnect);
    gui_.Pump();
    if (TargetConnectState.load() == 0 || TargetConnectState.load() == -1) {
        ASSERT_TRUE(ConnectDirectly()) << "the simulated chip did not connect";
    }
    // Drops what connecting wrote, so a test's first reads hold only its own output.
    NewLines();
    NewBoxes();
}

void TargetMenuBench::Run(int32_t commandId) {
    gui_.Frame().DispatchCommand(commandId);
    gui_.Pump();
}

std::vector<std::string> TargetMenuBench::NewLines() {
    const std::vector<std::string> lines = gui_.OutputLines();
    // The minimum keeps the start inside the list if the output has shrunk: with 10 seen and 4
    // present, nothing is returned and the count becomes 4.
    std::vector<std::string> fresh(lines.begin() + static_cast<long>(std::min(linesSeen_, lines.size())),
                                   lines.end());
    linesSeen_ = lines.size();
    return fresh;
}

std::vector<std::string> TargetMenuBench::NewBoxes() {
    // Message boxes only: the progress and page dialogs are recorded too.
    std::vector<std::string> boxes;
    for (const ShownDialog& dialog : gui_.Dialogs())
        if (dialog.className.find("MessageDialog") != std::string::npos)
            boxes.push_back(dialog.message);
    std::vector<std::string> fresh(boxes.begin() + static_cast<long>(std::min(boxesSeen_, boxes.size())),
                                   boxes.end());
    // Counts message boxes after the filter, not all recorded dialogs, so it indexes the list
    // built here.
    boxesSeen_ = boxes.size();
    return fresh;
}

bool TargetMenuBench::OnScreen(CShowProgressDlg& dialog) {
    return dialog.IsShownOnScreen() && dialog.Bar().PaintCount() > 0;
}

BarColour TargetMenuBench::SampleBar(CShowProgressDlg& dialog) {
    CTextProgressCtrl& bar = dialog.Bar();
    bar.Refresh(false);
    bar.Update();
    // Update only issues the drawing; XSync waits until the server has handled it, otherwise the
    // capture could read old pixels.
    XSync(wxGetX11Display(), 0);
    const wxRect rect = bar.GetScreenRect();
    const std::vector<uint8_t> rgb =
        CaptureScreenRect(wxGetDisplay(), rect.x + 4, rect.y + rect.height / 2, 1, 1);
    // A failed capture yields the default colour, not an error.
    if (rgb.size() < 3)
        return BarColour{};
    return BarColour{rgb[0], rgb[1], rgb[2]};
}

void TargetMenuBench::ScriptProgress(bool closeWhileRunning, std::function<bool()> closeWhen) {
    // The callback outlives this call, so it holds its arguments by value. Returning false leaves
    // the dialog alone until a later turn; true means it was answered.
    gui_.WhileShown("CShowProgressDlg", [this, closeWhileRunning, closeWhen](wxDialog& d) {
        auto& dialog = static_cast<CShowProgressDlg&>(d);
        if (!OnScreen(dialog))
            return false;
        // A disabled OK means there is no verdict yet. If the verdict arrives before closeWhen
        // holds, the dialog is answered with OK further down instead.
        if (closeWhileRunning && !dialog.OkButton().IsEnabled() && (!closeWhen || closeWhen())) {
            ProgressSeen seen;
            seen.runningColour = SampleBar(dialog);
            seen.sampledRunning = true;
            seen.endedWith = wxID_CANCEL;
            seen_.push_back(seen);
            // Esc, as the user presses it: the dialog ends by itself once the worker has ended.
            wxKeyEvent esc(wxEVT_CHAR_HOOK);
            esc.m_keyCode = WXK_ESCAPE;
            esc.SetEventObject(&dialog);
            dialog.ProcessWindowEvent(esc);
            return true;
        }
        if (!dialog.OkButton().IsEnabled())
            return false;
        ProgressSeen seen;
        seen.verdict = LabelOf(dialog, kIdProgressDetail);
        seen.okEnabled = true;
        seen.verdictColour = SampleBar(dialog);
        seen.endedWith = wxID_OK;
        // Stored before the verdict hook runs, so the hook can already find this entry in Seen().
        seen_.push_back(seen);
        if (onVerdict_)
            onVerdict_();
        wxCommandEvent ok(wxEVT_BUTTON, wxID_OK);
        ok.SetEventObject(&dialog.OkButton());
        dialog.OkButton().ProcessWindowEvent(ok);
        return true;
    });
}

}  // namespace qz::gui::testing
