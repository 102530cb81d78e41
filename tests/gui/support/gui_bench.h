// The bench for window tests: the real frame in this process on a private X server, with a fresh
// home folder and a scratch copy of the program's folder (QZConfig.ini, Log/, crash reports) per
// test. Keys and pointer moves go through XTest, modal dialogs are answered by a hook instead of
// being shown, screenshots are saved as PNG and the panes are read directly.
//
//   GuiSession gui;                       // folders, no frame yet
//   gui.WriteSettings("[Connect]\n...");  // optional, before the start
//   CMainFrame& frame = gui.Start();      // the program's start-up; boxes go to gui.Dialogs()
//   gui.PressKey(WXK_F2);                 // through the X server, waits until it was handled
//   gui.Restart();                        // closes the frame, starts again on the same folders
#pragma once

#include <wx/defs.h>
#include <wx/image.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/frame/window/main_frame.h"
#include "tests/support/temp_dir.h"

class wxDialog;
class wxWindow;

namespace qz::gui::testing {

// A modal dialog the hook answered: its kind, caption and message (boxes only).
struct ShownDialog {
    std::string className;
    std::string title;
    std::string message;
};

// Answers every modal dialog without showing it (the queued answers in order, then wxID_OK) and
// keeps what was shown.
class DialogRecorder;

class GuiSession {
public:
    GuiSession();
    ~GuiSession();
    GuiSession(const GuiSession&) = delete;
    GuiSession& operator=(const GuiSession&) = delete;

    const std::string& ProgramFolder() const;
    const std::string& HomeFolder() const;
    std::string WriteSettings(const std::string& text) const;
    std::string ReadSettings() const;

    // Starts qzsim with this scenario (JSON) and points the probe library at it; before Start.
    void StartSimulator(const std::string& scenarioJson, bool trace = false);
    // The simulator's packet trace so far (when started with `trace`).
    std::string SimulatorTrace() const;

    // Makes the process globals in the scratch folder and starts the frame as the program does.
    CMainFrame& Start();
    // The same through the application's own start with this command line after the program name.
    CMainFrame& StartWithArguments(const std::vector<std::string>& arguments);
    CMainFrame& Frame() const;
    // Closes the frame as the user does (its close steps run) and waits until it is gone.
    void Close();
    CMainFrame& Restart();

    // Dialogs answered since the last Clear, and the answers the next ones get.
    const std::vector<ShownDialog>& Dialogs() const;
    std::vector<std::string> BoxTexts() const;
    void AnswerNext(int answer);
    void ClearDialogs();
    // Dialogs of this class are shown for real: `step` runs every few milliseconds inside their
    // modal loop (never twice at once) until it returns true. An empty step removes the script.
    using DialogStep = std::function<bool(wxDialog& dialog)>;
    void WhileShown(const std::string& className, DialogStep step);
    // Sees every modal dialog (after it was recorded) before the queued answers: a value answers
    // it. The handler may fill in the dialog's fields and run its OK checks first; boxes those
    // checks show come back to the handler too.
    using DialogHandler = std::function<std::optional<int>(wxDialog& dialog)>;
    void SetDialogHandler(DialogHandler handler);

    // Runs the toolkit's queue until nothing is left.
    void Pump();
    // Runs it until `done` holds; false only when the hang guard ran out.
    bool PumpUntil(const std::function<bool()>& done);

    // ---- Input through the X server ----
    // Moves the pointer to a point of `window` (client coordinates) and waits until it is there.
    void PointAt(wxWindow& window, wxPoint point);
    // Gives `window` the keyboard focus.
    void FocusOn(wxWindow& window);
    // Presses and releases a key, then waits until the X server's queue is handled.
    void PressKey(int keyCode, int modifiers = wxMOD_NONE);
    // Types the text key by key into whatever has the focus, then waits until it was handled.
    void TypeText(const std::string& text);
    // Clicks the left button on a point of `window` (its middle by default).
    void ClickOn(wxWindow& window, std::optional<wxPoint> point = std::nullopt);
    void ClickRight();
    // Closes a shown top-level window (a dialog) as the window manager's close button and Alt+F4
    // do: the close request through the X server. Waits until it was handled.
    void CloseAsWindowManager(wxWindow& topLevel);
    // Waits until every input sent so far has reached the program and was handled.
    void SyncInput();

    // ---- Reading the window ----
    std::vector<std::string> OutputLines() const;
    wxImage Screenshot(const std::string& pngPath = {});
    // The same of one top-level window (a dialog that is shown).
    wxImage Screenshot(wxWindow& window, const std::string& pngPath = {});
    // Menu item state by command id (either menu's id).
    bool MenuItemEnabled(int32_t commandId);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// Clicks the name of the properties pane's item with this label (the first of that label), as a
// user selects it; its description then shows under the grid.
void ClickPropertyName(GuiSession& gui, CPropertiesWnd& pane, const std::string& label);

// Why `control` is not wholly readable on screen (hidden, smaller than the text it holds, or cut
// by its dialog's or frame's edge); empty when it is.
std::string WhyNotWhollyShown(wxWindow& control);

}  // namespace qz::gui::testing
