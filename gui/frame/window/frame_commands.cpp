// The frame's file commands (Open, recent files, dropped files, Save, Save As), Connect,
// Disconnect, Properties List, Configuration, and the probe-sharing server's wiring.
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filehistory.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/config_dialog.h"
#include "gui/frame/window/doc_view.h"
#include "gui/frame/window/main_frame.h"
#include "gui/frame/window/message_box.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/image/address_check.h"
#include "gui/probesession/frame_globals.h"
#include "gui/probesession/probe_gate.h"
#include "imagefile/image_limits.h"
#include "imagefile/image_open.h"

namespace qz::gui {

namespace {

// Turns a drop anywhere on the frame into UTF-8 paths for OpenDroppedFiles. The window owns its
// drop target once SetDropTarget has it, so the reference to the frame stays valid.
class FileDrop : public wxFileDropTarget {
public:
    explicit FileDrop(CMainFrame& frame) : frame_(frame) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& names) override {
        std::vector<std::string> paths;
        for (const wxString& name : names)
            paths.push_back(name.utf8_string());
        frame_.OpenDroppedFiles(paths);
        return true;
    }

private:
    CMainFrame& frame_;
};

}  // namespace

// Fills the handler table that DispatchCommand consults before its own switch. The handlers look
// up the active view and the settings when they run, not here, so a command without a view or
// without settings does nothing.
void CMainFrame::InstallViewCommands() {
    SetCommandHandler(kIdTargetConnect, [this] {
        // A connect that fails must not leave the previous chip on show: the pane shows only
        // what this connect learns.
        properties_->ForgetChip();
        ConnectTarget(*this);
    });
    SetCommandHandler(kIdTargetDisconnect, [this] { DisconnectTarget(*this); });
    SetCommandHandler(kIdRefreshPropertiesList, [this] { RefreshPropertiesList(*this); });
    SetCommandHandler(kIdFileOpen, [this] { OnFileOpen(); });
    SetCommandHandler(kIdFileSave, [this] {
        if (CZorvekView* view = ActiveView())
            view->OnFileSave();
    });
    SetCommandHandler(kIdFileSaveAs, [this] {
        if (CZorvekView* view = ActiveView())
            view->OnFileSaveAs();
    });
    // Each recent-file slot gets its own id and handler, and the index is tested at call time
    // because the history may be shorter than its maximum. With four slots and two files, the
    // handlers of slots 2 and 3 do nothing.
    for (int32_t i = 0; i < static_cast<int32_t>(recentFiles_->GetMaxFiles()); ++i) {
        SetCommandHandler(kIdFileMru1 + i, [this, i] {
            if (static_cast<size_t>(i) < recentFiles_->GetCount())
                OpenDocumentFile(recentFiles_->GetHistoryFile(static_cast<size_t>(i)).utf8_string());
        });
    }
    SetCommandHandler(kIdZorvekConfiguration, [this] {
        if (!g_settings)
            return;
        CZorvekConfigDlg dialog(this, *g_settings);
        dialog.ShowModal();
    });
    SetDropTarget(new FileDrop(*this));
}

// Reads the file before any document is made, so a file that cannot be opened leaves no empty
// window behind. Null means that no image was loaded or no view could be made.
CZorvekView* CMainFrame::OpenDocumentFile(const std::string& path) {
    imagefile::ImageOpenHooks hooks;
    hooks.showMessage = [this](const std::string& text) { ShowMessageBox(this, text, wxOK); };
    hooks.showOutput = [this](const std::string& line) { ShowOutput(line); };
    hooks.askBinAddress = [this]() -> std::optional<uint32_t> {
        uint32_t address = 0;  // an empty field in the dialog keeps this
        CAddressDlg dialog(this, address);
        // Cancel returns no address at all, which is distinct from address 0.
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return address;
    };
    const std::optional<imagefile::LoadedImage> image =
        imagefile::OpenImageFile(path, hooks, imagefile::MaxImageSpan());
    if (!image)
        return nullptr;
    CZorvekView* view = NewView(path);
    if (view == nullptr)
        return nullptr;
    view->SetImage(*image);
    if (image->multi)
        LoadFirstFlashPart(*view);
    // Reached only with the image in a view, so a failed open adds nothing to the recent files.
    recentFiles_->AddFileToHistory(wxString::FromUTF8(path));
    imagefile::ReportImageOpened(path, *image, hooks);
    return view;
}

void CMainFrame::OnFileOpen() {
    wxFileDialog dialog(this, "Open", wxEmptyString, wxEmptyString, "*.bin;*.hex;*.mot|*.bin;*.hex;*.mot",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return;
    OpenDocumentFile(dialog.GetPath().utf8_string());
}

void CMainFrame::OpenDroppedFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths)
        OpenDocumentFile(path);
}

// Queues the call for the user-interface thread and waits at most boundMs for it to finish. False
// means it had not finished in time: a call not yet begun is dropped, but one already running goes
// on to its end. Called on the user-interface thread itself it could only time out, since the
// queued call needs that thread.
bool CMainFrame::RunOnUiThread(std::function<void()> call, uint32_t boundMs) {
    struct Slot {
        std::mutex lock;
        std::condition_variable changed;
        bool done = false;
        bool abandoned = false;
    };
    // Shared by both sides, because the asker may return while the queued call is still waiting to
    // run.
    auto slot = std::make_shared<Slot>();
    CallAfter([slot, call = std::move(call)] {
        {
            std::lock_guard hold(slot->lock);
            if (slot->abandoned)
                return;  // the asker gave up: what it asked must not happen late
        }
        // Runs without the lock; holding it would keep wait_for from returning when the time is
        // up.
        call();
        std::lock_guard hold(slot->lock);
        slot->done = true;
        slot->changed.notify_all();
    });
    std::unique_lock hold(slot->lock);
    if (!slot->changed.wait_for(hold, std::chrono::milliseconds(boundMs), [&] { return slot->done; }))
        slot->abandoned = true;
    return slot->done;
}

void CMainFrame::StartProbeSharing() {
    // The link and the server are built; nothing listens until something starts the server.
    g_probeShareLink = std::make_unique<platform::ProbeShareLink>();
    ProbeShareServer::Hooks hooks;
    // The server does not exist yet when this hook is made, so its timeout is read at each call.
    hooks.runOnUiThread = [this](std::function<void()> call) {
        return RunOnUiThread(std::move(call), g_probeShareThread ? g_probeShareThread->answerTimeoutMs : 0);
    };
    hooks.answerClientRequest = [] { return AnswerClientRequestNow(); };
    hooks.reconnect = [] { ReconnectTarget(); };
    // The server works on the link by reference, so the link is made first and, in
    // StopProbeSharing, destroyed last.
    g_probeShareThread = std::make_unique<ProbeShareServer>(*g_probeShareLink, std::move(hooks));
}

// Runs both when the window closes and in the frame's destructor; the second run finds empty
// pointers and does nothing.
void CMainFrame::StopProbeSharing() {
    if (g_probeShareThread)
        g_probeShareThread->Stop();
    g_probeShareThread.reset();
    g_probeShareLink.reset();
}

}  // namespace qz::gui
