#include "gui_bench.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/menu.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/propgrid/manager.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
// After the platform dialog: the generic one builds on its base.
#include <wx/generic/msgdlgg.h>

#include <dlfcn.h>

#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <map>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/output_pane.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/probesession/frame_globals.h"
#include "gui/program/zorvek_app.h"
#include "sim/testing/child_process.h"
#include "sim/testing/hang_guard.h"
#include "targets/target_globals.h"
#include "toolkit_log.h"
#include "x_capture.h"
#include "x_window_close.h"
#include "xvfb_server.h"

// Xlib's round trip; its header's macros would clash with the test framework's names.
extern "C" int XSync(struct _XDisplay* display, int discard);

namespace qz::gui::testing {

namespace {

std::string Utf8(const wxString& text) {
    return std::string(text.utf8_str());
}

// One X server, one toolkit start and one event loop per test process (ctest runs every case in a
// process of its own; a whole binary run shares them).
struct ProcessBench {
    ProcessBench() {
        // The toolkit's own assertions become test failures instead of dialogs.
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << "toolkit assertion " << Utf8(cond) << " " << Utf8(msg) << " at " << Utf8(file)
                          << ":" << line << " in " << Utf8(func);
        });
        CatchToolkitWarnings();
        server = std::make_unique<XvfbServer>();
        // The toolkit's own files (the recently used list of its file dialog) in a folder of the
        // bench that exists: the toolkit reads the place once per process, before any test's home.
        setenv("XDG_DATA_HOME", toolkitData.Path().c_str(), 1);
        // The toolkit's settings (the file dialog's) stay in memory: no settings store of the
        // machine is written, and none needs a session bus.
        setenv("GSETTINGS_BACKEND", "memory", 1);
        wxApp::SetInstance(new CZorvekApp);
        static int argc = 1;
        static char name[] = "Zorvek";
        static char* argv[] = {name, nullptr};
        if (!wxEntryStart(argc, argv))
            throw std::runtime_error("the toolkit did not start on " + server->Display());
        wxInitAllImageHandlers();
        // Closing the last frame must not end a main loop: the bench runs none.
        wxTheApp->SetExitOnFrameDelete(false);
        loop = std::unique_ptr<wxEventLoopBase>(wxTheApp->GetTraits()->CreateEventLoop());
        wxEventLoopBase::SetActive(loop.get());
    }

    // The toolkit's process-wide objects go before the leak check at exit.
    ~ProcessBench() {
        wxEventLoopBase::SetActive(nullptr);
        loop.reset();
        wxEntryCleanup();
    }

    static ProcessBench& Get() {
        static ProcessBench bench;
        return bench;
    }

    qz::test_support::TempDir toolkitData;
    std::unique_ptr<XvfbServer> server;
    std::unique_ptr<wxEventLoopBase> loop;
};

}  // namespace

// Runs a test's step inside a dialog's modal loop until the step says it is done. A dialog that
// stays open after its step is done (the key or click it got did not end it) fails the test at the
// hang guard and is ended, so that the test goes on instead of waiting for ever.
class ScriptTimer : public wxTimer {
public:
    ScriptTimer(wxDialog& dialog, GuiSession::DialogStep step) : dialog_(dialog), step_(std::move(step)) {}
    void Notify() override {
        // A step that opens a nested modal dialog keeps this timer firing inside it.
        if (busy_)
            return;
        if (endBy_) {
            if (std::chrono::steady_clock::now() > *endBy_ && dialog_.IsModal()) {
                Stop();
                ADD_FAILURE() << "the dialog " << Utf8(dialog_.GetTitle()) << " stayed open after its script";
                dialog_.EndModal(wxID_CANCEL);
            }
            return;
        }
        busy_ = true;
        const bool done = step_(dialog_);
        busy_ = false;
        if (done)
            endBy_ = qz::testing::HangDeadline();
    }

private:
    wxDialog& dialog_;
    GuiSession::DialogStep step_;
    bool busy_ = false;
    // The hang deadline once the step is done.
    std::optional<std::chrono::steady_clock::time_point> endBy_;
};

class DialogRecorder : public wxModalDialogHook {
public:
    DialogRecorder() { Register(); }
    ~DialogRecorder() override { Unregister(); }

    std::vector<ShownDialog> shown;
    std::deque<int> answers;
    std::map<std::string, GuiSession::DialogStep> scripts;
    GuiSession::DialogHandler handler;

protected:
    int Enter(wxDialog* dialog) override {
        // The generic message box passes the hook twice on its way to the screen (its own
        // ShowModal, then the dialog's): one box, one record, one script.
        if (timers.count(dialog) != 0)
            return wxID_NONE;
        ShownDialog d;
        d.className = Utf8(wxString(dialog->GetClassInfo()->GetClassName()));
        d.title = Utf8(dialog->GetTitle());
        if (auto* box = dynamic_cast<wxGenericMessageDialog*>(dialog))
            d.message = Utf8(box->GetMessage());
        shown.push_back(d);
        const auto script = scripts.find(d.className);
        if (script != scripts.end()) {
            auto timer = std::make_unique<ScriptTimer>(*dialog, script->second);
            timer->Start(5);
            timers[dialog] = std::move(timer);
            return wxID_NONE;
        }
        if (handler)
            if (const std::optional<int> answer = handler(*dialog))
                return *answer;
        if (answers.empty())
            return wxID_OK;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void Exit(wxDialog* dialog) override { timers.erase(dialog); }

private:
    std::map<wxDialog*, std::unique_ptr<ScriptTimer>> timers;
};

struct GuiSession::Impl {
    qz::test_support::TempDir home;
    qz::test_support::TempDir program;
    std::string homePath;
    std::string programPath;
    DialogRecorder dialogs;
    CMainFrame* frame = nullptr;
    wxUIActionSimulator input;
    qz::sim::clients::SimServer sim;
    bool simStarted = false;
};

GuiSession::GuiSession() {
    ProcessBench::Get();
    impl_ = std::make_unique<Impl>();
    impl_->homePath = impl_->home.Path().string();
    impl_->programPath = impl_->program.Path().string();
    setenv("HOME", impl_->homePath.c_str(), 1);
    TargetConnectState = 0;
    TargetClockHz = kWindowProgramClockHz;
}

GuiSession::~GuiSession() {
    if (impl_->frame != nullptr)
        Close();
    ReleaseProcessGlobals();
    if (impl_->simStarted)
        impl_->sim.Stop();
    unsetenv("QZDAP_VUSB");
}

void GuiSession::StartSimulator(const std::string& scenarioJson, bool trace) {
    const std::string scenario = impl_->home.Write("scenario.json", scenarioJson);
    const std::string problem = impl_->sim.Start(QZSIM_PATH, scenario, impl_->home / "sim.sock",
                                                 trace ? impl_->home / "trace.txt" : "");
    ASSERT_EQ(problem, "");
    impl_->simStarted = true;
    setenv("QZDAP_VUSB", impl_->sim.SocketPath().c_str(), 1);
}

std::string GuiSession::SimulatorTrace() const {
    return qz::test_support::TempDir::Read(impl_->home / "trace.txt");
}

const std::string& GuiSession::ProgramFolder() const {
    return impl_->programPath;
}
const std::string& GuiSession::HomeFolder() const {
    return impl_->homePath;
}

std::string GuiSession::WriteSettings(const std::string& text) const {
    return impl_->program.Write("QZConfig.ini", text);
}

std::string GuiSession::ReadSettings() const {
    return qz::test_support::TempDir::Read(impl_->program / "QZConfig.ini");
}

CMainFrame& GuiSession::Start() {
    MakeProcessGlobals(impl_->programPath);
    auto& app = static_cast<CZorvekApp&>(*wxTheApp);
    impl_->frame = app.CreateMainFrame();
    PumpUntil([&] { return impl_->frame->IsShownOnScreen(); });
    Pump();
    return *impl_->frame;
}

CMainFrame& GuiSession::StartWithArguments(const std::vector<std::string>& arguments) {
    MakeProcessGlobals(impl_->programPath);
    std::vector<std::string> texts{"Zorvek"};
    texts.insert(texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& text : texts)
        argv.push_back(text.data());
    argv.push_back(nullptr);
    wxTheApp->argc = static_cast<int>(texts.size());
    wxTheApp->argv.Init(wxTheApp->argc, argv.data());
    EXPECT_TRUE(wxTheApp->OnInit());
    impl_->frame = static_cast<CZorvekApp&>(*wxTheApp).Frame();
    PumpUntil([&] { return impl_->frame->IsShownOnScreen(); });
    Pump();
    return *impl_->frame;
}

CMainFrame& GuiSession::Frame() const {
    return *impl_->frame;
}

void GuiSession::Close() {
    CMainFrame* frame = impl_->frame;
    impl_->frame = nullptr;
    frame->Close(true);
    PumpUntil([] { return wxTheApp->GetTopWindow() == nullptr || !wxTopLevelWindows.GetCount(); });
    Pump();
}

CMainFrame& GuiSession::Restart() {
    Close();
    ReleaseProcessGlobals();
    return Start();
}

const std::vector<ShownDialog>& GuiSession::Dialogs() const {
    return impl_->dialogs.shown;
}

std::vector<std::string> GuiSession::BoxTexts() const {
    std::vector<std::string> texts;
    for (const ShownDialog& d : impl_->dialogs.shown)
        texts.push_back(d.message);
    return texts;
}

void GuiSession::AnswerNext(int answer) {
    impl_->dialogs.answers.push_back(answer);
}

void GuiSession::WhileShown(const std::string& className, DialogStep step) {
    if (step)
        impl_->dialogs.scripts[className] = std::move(step);
    else
        impl_->dialogs.scripts.erase(className);
}

void GuiSession::ClearDialogs() {
    impl_->dialogs.shown.clear();
}

void GuiSession::SetDialogHandler(DialogHandler handler) {
    impl_->dialogs.handler = std::move(handler);
}

void GuiSession::Pump() {
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    for (int round = 0; round < 3; ++round) {
        while (loop->Pending())
            loop->Dispatch();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

bool GuiSession::PumpUntil(const std::function<bool()>& done) {
    const auto deadline = qz::testing::HangDeadline();
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "the window did not get there before the hang guard";
            return false;
        }
        // Waits for the next event (at most 20 ms), so the loop does not spin.
        loop->DispatchTimeout(20);
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    return true;
}

void GuiSession::SyncInput() {
    // The fake input and this round trip share the toolkit's connection: once the reply is back,
    // every event the input caused is queued for the toolkit, which then handles them in order.
    XSync(wxGetX11Display(), 0);
    Pump();
}

void GuiSession::PointAt(wxWindow& window, wxPoint point) {
    const wxPoint screen = window.ClientToScreen(point);
    impl_->input.MouseMove(screen);
    PumpUntil([&] { return wxGetMousePosition() == screen; });
    SyncInput();
}

void GuiSession::FocusOn(wxWindow& window) {
    window.SetFocus();
    PumpUntil([&] { return wxWindow::FindFocus() == &window || window.HasFocus(); });
}

void GuiSession::PressKey(int keyCode, int modifiers) {
    impl_->input.Char(keyCode, modifiers);
    SyncInput();
}

void GuiSession::TypeText(const std::string& text) {
    impl_->input.Text(text.c_str());
    SyncInput();
}

void GuiSession::ClickOn(wxWindow& window, std::optional<wxPoint> point) {
    PointAt(window, point.value_or(wxPoint(window.GetClientSize().x / 2, window.GetClientSize().y / 2)));
    impl_->input.MouseClick(wxMOUSE_BTN_LEFT);
    SyncInput();
}

void GuiSession::CloseAsWindowManager(wxWindow& topLevel) {
    // The toolkit's X window under the top-level widget, through the toolkit's own functions (its
    // headers are not the bench's).
    using WidgetWindow = void* (*)(void*);
    using WindowXid = unsigned long (*)(void*);
    static const auto widgetWindow =
        reinterpret_cast<WidgetWindow>(dlsym(RTLD_DEFAULT, "gtk_widget_get_window"));
    static const auto windowXid = reinterpret_cast<WindowXid>(dlsym(RTLD_DEFAULT, "gdk_x11_window_get_xid"));
    ASSERT_NE(widgetWindow, nullptr);
    ASSERT_NE(windowXid, nullptr);
    void* gdkWindow = widgetWindow(topLevel.GetHandle());
    ASSERT_NE(gdkWindow, nullptr) << "the window is not realized";
    SendWindowManagerClose(wxGetX11Display(), windowXid(gdkWindow));
    SyncInput();
}

void GuiSession::ClickRight() {
    impl_->input.MouseClick(wxMOUSE_BTN_RIGHT);
    SyncInput();
}

std::vector<std::string> GuiSession::OutputLines() const {
    return impl_->frame->Output().List().Lines();
}

wxImage GuiSession::Screenshot(const std::string& pngPath) {
    return Screenshot(*impl_->frame, pngPath);
}

wxImage GuiSession::Screenshot(wxWindow& window, const std::string& pngPath) {
    // Everything drawn afresh before the pixels are read.
    window.Refresh();
    window.Update();
    SyncInput();
    const wxRect rect = window.GetScreenRect();
    std::vector<uint8_t> rgb = CaptureScreenRect(wxGetDisplay(), rect.x, rect.y, rect.width, rect.height);
    if (rgb.empty())
        return wxImage();
    // wxImage takes the buffer over and frees it with free().
    auto* data = static_cast<unsigned char*>(malloc(rgb.size()));
    std::copy(rgb.begin(), rgb.end(), data);
    wxImage image(rect.width, rect.height, data);
    if (!pngPath.empty())
        image.SaveFile(pngPath, wxBITMAP_TYPE_PNG);
    return image;
}

bool GuiSession::MenuItemEnabled(int32_t commandId) {
    impl_->frame->UpdateMenuEnabling();
    wxMenuItem* item = impl_->frame->GetMenuBar()->FindItem(ToWxId(commandId));
    if (item == nullptr) {
        ADD_FAILURE() << "no menu item " << commandId;
        return false;
    }
    return item->IsEnabled();
}

void ClickPropertyName(GuiSession& gui, CPropertiesWnd& pane, const std::string& label) {
    wxPropertyGrid& grid = *pane.Grid().GetGrid();
    wxPGProperty* item = grid.GetPropertyByLabel(wxString::FromUTF8(label));
    if (item == nullptr) {
        ADD_FAILURE() << "no property " << label;
        return;
    }
    const wxRect row = grid.GetPropertyRect(item, item);
    gui.ClickOn(grid, wxPoint(grid.GetSplitterPosition() / 2, row.y + row.height / 2));
    gui.Pump();
}

std::string WhyNotWhollyShown(wxWindow& control) {
    if (!control.IsShownOnScreen())
        return "not shown";
    const wxSize size = control.GetSize();
    const wxSize best = control.GetBestSize();
    if (size.x < best.x || size.y < best.y)
        return "cut: " + std::to_string(size.x) + "x" + std::to_string(size.y) + " for a text of " +
               std::to_string(best.x) + "x" + std::to_string(best.y);
    // Every parent up to the window's own top-level window holds the control whole.
    const wxRect rect = control.GetScreenRect();
    for (wxWindow* parent = control.GetParent(); parent != nullptr; parent = parent->GetParent()) {
        const wxRect area(parent->ClientToScreen(wxPoint(0, 0)), parent->GetClientSize());
        if (!area.Contains(rect))
            return "cut by the edge of " + Utf8(parent->GetName());
        if (parent->IsTopLevel())
            break;
    }
    return {};
}

}  // namespace qz::gui::testing
