// The main frame: tabbed document windows in the middle, the output pane below, the properties
// pane on the right, the menus of the command table and their keys, the enabling of every command,
// the event filter, the appearance, start-up (library start, probe detection) and close.
#pragma once

#include <wx/docview.h>
// After the toolkit's settings: the tabbed frames exist only where MDI is built in.
#include <wx/aui/framemanager.h>
#include <wx/aui/tabmdi.h>
#include <wx/eventfilter.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "gui/core/console_tee.h"
#include "gui/frame/window/command_table.h"
#include "gui/frame/window/ui_bridge.h"
#include "gui/probesession/connect_commands.h"
#include "gui/probesession/probe_loss.h"

class wxFileConfig;
class wxFileHistory;

namespace qz::gui {

class COutputWnd;
class CPropertiesWnd;
class CZorvekView;

// "Zorvek Programmer " and the program's version ("None VerSion Supprot" without one).
std::string FrameTitle();

using CMainFrameBase = wxDocParentFrameAny<wxAuiMDIParentFrame>;

class CMainFrame : public CMainFrameBase, private TargetView {
public:
    explicit CMainFrame(wxDocManager* manager);
    ~CMainFrame() override;

    // Start-up after the panes exist: settings loaded again, the libraries started, the probe
    // detected. Boxes it shows are modal.
    void StartUp();

    // ---- Used by the command handlers and the worker (any thread) ----
    void ShowOutput(const std::string& text) { bridge_->Line(text); }
    int ShowBox(const std::string& text, long style);
    // What to show in a box for a target-side message of the current command (empty: nothing),
    // as the target's own messages are judged after its probe left.
    std::string TargetBoxText(const std::string& text) { return probeLossMessages_.BoxText(text); }
    UiBridge& Bridge() { return *bridge_; }

    // ---- Commands ----
    using Handler = std::function<void()>;
    // The handler of a command row (both of its ids) or of any other command id. Guarded rows run
    // behind the probe-sharing gate with g_idle kept.
    void SetCommandHandler(int32_t commandId, Handler handler);
    // Sees every enabled command before its handler; true means it was handled here (tests record
    // the ids this way).
    using CommandHook = std::function<bool(int32_t commandId)>;
    void SetCommandHook(CommandHook hook) { hook_ = std::move(hook); }
    // Runs a command as a menu choice or a key would: nothing when it is disabled.
    void DispatchCommand(int32_t commandId);
    // Whether the command is enabled now, as its menu item shows it.
    bool IsCommandEnabledNow(int32_t commandId) const;
    // Brings every menu item's enabled state up to date (the menus do it as they open).
    void UpdateMenuEnabling();
    // The close's worker stop: stops and joins a running worker; set by the worker's owner.
    void SetWorkerStopper(std::function<void()> stopper) { stopWorker_ = std::move(stopper); }

    int32_t ApplicationLook() const { return applicationLook_; }
    void OnApplicationLook(int32_t id);

    COutputWnd& Output() { return *output_; }
    CPropertiesWnd& Properties() { return *properties_; }
    wxAuiManager& Panes() { return aui_; }
    bool DocumentActive();
    // The view of the active document window; null when none is open.
    CZorvekView* ActiveView();
    // File New: a new document window (its view becomes the active one) titled `title`.
    CZorvekView* NewView(const std::string& title);

    // Next pane (+1) / previous pane (-1): the focus moves among the active document window, the
    // output pane and the properties pane, those shown, in that order and round.
    void CyclePaneFocus(int step);

    // The event filter's judgement: true when the event is consumed before anything sees it.
    bool ConsumesEvent(wxEvent& event) const;

    // ---- Image files (frame_files.cpp) ----
    // File > Open, a recent file and a dropped file end here: the file's kind chooses the reader
    // (HEX, S-record, else BIN at an address asked for); a new view shows the image. Nothing
    // when the opening ended (its messages were shown).
    CZorvekView* OpenDocumentFile(const std::string& path);
    void OnFileOpen();
    void OpenDroppedFiles(const std::vector<std::string>& paths);
    wxFileHistory& RecentFiles() { return *recentFiles_; }
    // The properties pane's view of Connect and Disconnect (tests call the commands' code too).
    TargetView& Target() { return *this; }

private:
    void BuildMenus();
    void BuildPanes();
    void RestoreLayout();
    void OnMenu(wxCommandEvent& event);
    void OnMenuOpen(wxMenuEvent& event);
    void OnIdle(wxIdleEvent& event);
    void MarkAppearance();
    // After a command from the table: a probe that left while connected shows as disconnected.
    void CheckProbeAfterCommand();
    void OnCharHook(wxKeyEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void RunCloseSteps();
    void DetectAtStartUp();
    void InstallViewCommands();
    // Update File and Update Firmware (maintenance_commands.cpp).
    void InstallMaintenanceCommands();
    void StartProbeSharing();
    void StopProbeSharing();
    // Runs `call` on the user-interface thread and waits at most `boundMs`; false when it did
    // not run in time (it then never runs).
    bool RunOnUiThread(std::function<void()> call, uint32_t boundMs);

    // DetectionView
    void SetProbeChoices(const std::vector<std::string>& serials, const std::string& shown) override;
    void SetFirmwareVersionText(const std::string& text) override;
    void SetProbeUidText(const std::string& text) override;
    void ShowBox(const std::string& text) override;
    // TargetView
    void SetProperty(int group, int item, const std::string& text) override;
    void SetPropertyChoices(int group, int item, const std::vector<std::string>& options) override;
    void Output(const std::string& line) override { ShowOutput(line); }

    class Filter : public wxEventFilter {
    public:
        explicit Filter(CMainFrame& frame) : frame_(frame) {}
        int FilterEvent(wxEvent& event) override;

    private:
        CMainFrame& frame_;
    };

    wxAuiManager aui_;
    COutputWnd* output_ = nullptr;
    CPropertiesWnd* properties_ = nullptr;
    std::unique_ptr<UiBridge> bridge_;
    std::unique_ptr<ConsoleTee> console_;
    ProbeLossMessages probeLossMessages_;  // the target's boxes after its probe left
    std::unique_ptr<Filter> filter_;
    std::unique_ptr<wxFileConfig> config_;
    std::unique_ptr<wxFileHistory> recentFiles_;
    std::map<int32_t, Handler> handlers_;
    CommandHook hook_;
    std::function<void()> stopWorker_;
    int32_t applicationLook_ = 214;
    std::string defaultLayout_;
    std::optional<EnableInputs> shownInputs_;
    std::string title_;
    bool closing_ = false;
};

}  // namespace qz::gui
