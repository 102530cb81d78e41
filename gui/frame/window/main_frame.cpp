/*
 * Builds the main window and routes its commands. Menu items and keys both end in DispatchCommand,
 * which checks that the command is enabled, offers it to a hook, then runs a registered handler or
 * its own switch. Lines, boxes and questions from other threads pass through the bridge. The
 * constructor hands out callbacks that capture the frame, and the destructor takes them back.
 * StartUp loads the settings, starts the libraries and looks for a probe; RunCloseSteps stops the
 * threads before it releases the target and those libraries.
 */
#include "gui/frame/window/main_frame.h"

#include <wx/app.h>
#include <wx/aui/auibar.h>
#include <wx/aui/dockart.h>
#include <wx/fileconf.h>
#include <wx/filehistory.h>
#include <wx/msgdlg.h>
// After the platform dialog: the generic one builds on its base.
#include <wx/generic/msgdlgg.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/treectrl.h>
#include <wx/utils.h>

#include "QZDap.h"
#include "chipdb/qz_mcu_dll.h"
#include "gui/frame/window/appearance.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/command_table.h"
#include "gui/frame/window/doc_view.h"
#include "gui/frame/window/message_box.h"
#include "gui/frame/window/output_pane.h"
#include "gui/frame/window/pane_menu.h"
#include "gui/frame/window/properties_pane.h"
#include "gui/frame/window/saved_layout.h"
#include "gui/image/image_views.h"
#include "gui/maintenance/firmware_key.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/qz_off_loader.h"
#include "gui/probesession/frame_globals.h"
#include "gui/probesession/probe_gate.h"
#include "gui/probesession/probe_loss.h"
#include "gui/worker/worker_owner.h"
#include "platform/probe_settings_file.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

// Width of the strip at the frame's left edge where ConsumesEvent swallows mouse and key events.
constexpr int kEdgePixels = 20;
constexpr const char* kLookKey = "ApplicationLook";
constexpr const char* kLayoutKey = "Layout";
constexpr const char* kRecentFilesPath = "/Recent File List";
constexpr size_t kRecentFileCount = 4;

bool IsMouseEvent(wxEventType type) {
    return type == wxEVT_LEFT_DOWN || type == wxEVT_LEFT_UP || type == wxEVT_LEFT_DCLICK ||
           type == wxEVT_MIDDLE_DOWN || type == wxEVT_MIDDLE_UP || type == wxEVT_MIDDLE_DCLICK ||
           type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_UP || type == wxEVT_RIGHT_DCLICK ||
           type == wxEVT_AUX1_DOWN || type == wxEVT_AUX1_UP || type == wxEVT_AUX2_DOWN ||
           type == wxEVT_AUX2_UP || type == wxEVT_MOTION || type == wxEVT_MOUSEWHEEL;
}

bool IsKeyEvent(wxEventType type) {
    return type == wxEVT_KEY_DOWN || type == wxEVT_KEY_UP || type == wxEVT_CHAR || type == wxEVT_CHAR_HOOK;
}

bool IsRightButton(wxEventType type) {
    return type == wxEVT_RIGHT_DOWN || type == wxEVT_RIGHT_UP || type == wxEVT_RIGHT_DCLICK;
}

// The key of a menu item as the menu shows it ("\tF2"): the frame's table holds the keys that
// work whatever has the focus. Shown keys are also the toolkit's accelerators, which run the
// command when no window of the frame has the focus.
wxString KeyLabel(int32_t commandId) {
    const CommandRow* row = FindCommand(commandId);
    for (const KeyBinding& binding : FrameKeyTable()) {
        // A binding also matches when it belongs to the same command row, so the document window's
        // id of a command shows the key that is bound to its frame id.
        const bool same =
            binding.commandId == commandId || (row != nullptr && FindCommand(binding.commandId) == row);
        if (!same)
            continue;
        const KeyStroke& key = binding.key;
        wxString name = key.ctrl ? "Ctrl+" : "";
        if (key.shift)
            name += "Shift+";
        if (key.alt)
            name += "Alt+";
        // The function key codes are consecutive: WXK_F1 + 1 gives "F2". Other keys are shown as
        // their character.
        if (key.keyCode >= WXK_F1 && key.keyCode <= WXK_F24)
            name += wxString::Format("F%d", key.keyCode - WXK_F1 + 1);
        else
            name += wxString(wxUniChar(key.keyCode));
        // The toolkit splits a menu label at the tab: what follows is shown as the key and becomes
        // the accelerator.
        return "\t" + name;
    }
    return {};
}

wxMenuItem* AppendCommand(wxMenu& menu, int32_t wxId, const wxString& label) {
    // The key table holds command ids, so the menu's id is converted back before the lookup.
    return menu.Append(wxId, label + KeyLabel(FromWxId(wxId)));
}

// One reading of the values that decide which commands are enabled. Dispatch, menu update and idle
// check share it, so they judge by the same inputs.
EnableInputs CurrentInputs() {
    return EnableInputs{TargetConnectState.load(), maintenance::g_probeKind, g_firmwareAgeFlags};
}

void AppendTargetMenus(wxMenuBar& bar, bool documentMenu) {
    auto id = [documentMenu](int32_t commandId) {
        // Every id passed to this helper must have a row in the command table, because the row is
        // used directly. A document menu takes the row's document id, or the frame id where that
        // is 0.
        const CommandRow* row = FindCommand(commandId);
        return ToWxId(documentMenu && row->documentId != 0 ? row->documentId : row->frameId);
    };
    auto* target = new wxMenu;
    AppendCommand(*target, id(kIdTargetConnect), "Connect");
    AppendCommand(*target, id(kIdTargetDisconnect), "Disconnect");
    auto* security = new wxMenu;
    AppendCommand(*security, id(kIdTargetSecurityLow), "Low");
    AppendCommand(*security, id(kIdTargetSecurityHigh), "High");
    target->AppendSubMenu(security, "Security");
    AppendCommand(*target, id(kIdTargetInsecurity), "Insecurity");
    AppendCommand(*target, id(kIdTargetConfigOptionBytes), "Configure OptionBytes");
    target->AppendSeparator();
    AppendCommand(*target, id(kIdTargetMassErase), "Mass Erase");
    AppendCommand(*target, id(kIdTargetPageErase), "Page Erase");
    AppendCommand(*target, id(kIdTargetCheckBlank), "Check Blank");
    AppendCommand(*target, id(kIdTargetCompare), "Compare data with opened file");
    AppendCommand(*target, id(kIdTargetProgram), "Program");
    AppendCommand(*target, id(kIdTargetContinuousProgram), "Continuous Program");
    auto* read = new wxMenu;
    AppendCommand(*read, id(kIdTargetReadFullChip), "Read Full Chip");
    AppendCommand(*read, id(kIdTargetReadRange), "Read Range");
    target->AppendSubMenu(read, "Read Data");
    AppendCommand(*target, id(kIdTargetRunApp), "Run App");
    bar.Append(target, "&Target");

    auto* zorvek = new wxMenu;
    AppendCommand(*zorvek, id(kIdZorvekUpdateFile), "Update File");
    AppendCommand(*zorvek, id(kIdZorvekConfiguration), "Configuration");
    AppendCommand(*zorvek, id(kIdZorvekUpdateFirmware), "Update Firmware");
    bar.Append(zorvek, "&Zorvek");

    auto* refresh = new wxMenu;
    AppendCommand(*refresh, id(kIdRefreshPropertiesList), "Properties List");
    bar.Append(refresh, "&Refresh");
}

}  // namespace

std::string FrameTitle() {
#ifdef QZ_PROGRAM_VERSION
    return std::string("Zorvek Programmer ") + QZ_PROGRAM_VERSION;
#else
    return "Zorvek Programmer None VerSion Supprot";
#endif
}

CMainFrame::CMainFrame(wxDocManager* manager)
    : CMainFrameBase(manager, nullptr, wxID_ANY, FrameTitle(), wxDefaultPosition, wxSize(1200, 900)),
      title_(FrameTitle()) {
#ifdef __WXGTK__
    // wxGTK's first show under a window manager realizes the frame at a placeholder 2x1 size
    // and lays the menu bar out at that width before the real size comes, which GTK reports as
    // a critical on standard error. Showing at once lays it out at the frame's own size.
    m_deferShow = false;
#endif
    // Both callbacks run later than this line. The output pane is made only in BuildPanes, so no
    // line may be delivered before that.
    bridge_ = std::make_unique<UiBridge>(
        this, [this](const std::string& line) { output_->AddLine(line); },
        [this](const std::string& text, long style) { return ShowMessageBox(this, text, style); });
    // What the libraries write to standard output shows in the output pane too, in order with
    // the lines written after it.
    console_ = std::make_unique<ConsoleTee>();
    if (console_->Start([bridge = bridge_.get()](const std::string& line) { bridge->Line(line); }))
        bridge_->SetBeforeEachItem([console = console_.get()] { console->Flush(); });
    config_ = std::make_unique<wxFileConfig>("Zorvek", wxEmptyString, wxEmptyString, wxEmptyString,
                                             wxCONFIG_USE_LOCAL_FILE);
    applicationLook_ = static_cast<int32_t>(config_->ReadLong(kLookKey, kIdAppLookDefault));

    aui_.SetManagedWindow(this);
    // The windows dialog has no counterpart here: no Window menu.
    SetWindowMenu(nullptr);
    BuildMenus();
    recentFiles_ = std::make_unique<wxFileHistory>(kRecentFileCount, ToWxId(kIdFileMru1));
    // Menu 0 is File, to which the history adds its entries. BuildMenus must therefore run first
    // and keep File in front.
    recentFiles_->UseMenu(GetMenuBar()->GetMenu(0));
    config_->SetPath(kRecentFilesPath);
    recentFiles_->Load(*config_);
    // Back to the root, where the look and the layout are read and written.
    config_->SetPath("/");
    CreateStatusBar(4);
    // The indicators as wide as their texts; the message pane takes the rest.
    const int margin = FromDIP(32);  // the field's frame and the label's padding
    const int widths[4] = {-1, GetStatusBar()->GetTextExtent("CAP").x + margin,
                           GetStatusBar()->GetTextExtent("NUM").x + margin,
                           GetStatusBar()->GetTextExtent("SCRL").x + margin};
    GetStatusBar()->SetStatusWidths(4, widths);
    SetStatusText("Ready", 0);
    SetStatusText("CAP", 1);
    SetStatusText("NUM", 2);
    SetStatusText("SCRL", 3);
    BuildPanes();
    // Needs the panes from BuildPanes, because a saved layout is matched to existing panes by
    // name.
    RestoreLayout();
    OnApplicationLook(applicationLook_);

    Bind(wxEVT_MENU, &CMainFrame::OnMenu, this);
    Bind(wxEVT_MENU_OPEN, &CMainFrame::OnMenuOpen, this);
    Bind(wxEVT_IDLE, &CMainFrame::OnIdle, this);
    Bind(wxEVT_CHAR_HOOK, &CMainFrame::OnCharHook, this);
    Bind(wxEVT_CLOSE_WINDOW, &CMainFrame::OnCloseWindow, this);
    filter_ = std::make_unique<Filter>(*this);
    // An event filter sees the events of the whole program before their windows do. The destructor
    // must remove it, or the program would call a filter that no longer exists.
    wxEvtHandler::AddFilter(filter_.get());
    SetMessageSink([this](const SimpleStr& text) {
        // An empty result means that this message gets no box.
        const std::string shown = probeLossMessages_.BoxText(text.GetText());
        if (!shown.empty())
            bridge_->Box(shown, wxOK, wxID_CANCEL);
    });
    // The target classes' Yes/No questions, from the user-interface thread or a worker; a stop
    // request or the frame's end answers No.
    SetQuestionAsker([this](const SimpleStr& text, const SimpleStr&) {
        return bridge_->Box(text.GetText(), wxYES_NO | wxICON_QUESTION, wxID_NO) == wxID_YES;
    });
    // Gives code outside the window two ways to an image: the active view, null when there is
    // none, and a new view with a title.
    SetImageViewAccess({[this]() -> ImageModel* { return ActiveView(); },
                        [this](const std::string& title) -> ImageModel* { return NewView(title); }});
    properties_->SetAccessPortHandler([this](const std::string& text) { ChangeAccessPort(*this, text); });
    InstallViewCommands();
    InstallMaintenanceCommands();
    // Comes last, so that the hooks it hands out meet a frame that is fully set up.
    StartProbeSharing();
}

// Everything that can still call into the frame is cut off before its members go: first the
// sharing thread, then the global callbacks that captured this. The console tee passes its lines
// to the bridge, so it stops before the bridge detaches.
CMainFrame::~CMainFrame() {
    StopProbeSharing();
    SetImageViewAccess({});
    SetQuestionAsker({});
    SetMessageSink({});
    wxEvtHandler::RemoveFilter(filter_.get());
    console_->Stop();
    bridge_->Detach();
    // The pane manager must let go of its window before that window is destroyed.
    aui_.UnInit();
}

void CMainFrame::BuildMenus() {
    // The frame's menu; document windows carry the same popups plus New, Save and Save as.
    auto* bar = new wxMenuBar;
    auto* file = new wxMenu;
    AppendCommand(*file, ToWxId(kIdFileNew), "&New");
    AppendCommand(*file, ToWxId(kIdFileOpen), "&Open...");
    file->Append(ToWxId(kIdFileClose), "&Close");
    AppendCommand(*file, ToWxId(kIdFileSave), "&Save");
    file->Append(ToWxId(kIdFileSaveAs), "Save &As...");
    file->AppendSeparator();
    file->Append(ToWxId(kIdAppExit), "E&xit");
    bar->Append(file, "&File");
    AppendTargetMenus(*bar, false);
    auto* edit = new wxMenu;
    AppendCommand(*edit, ToWxId(kIdEditUndo), "&Undo");
    AppendCommand(*edit, ToWxId(kIdEditCut), "Cu&t");
    AppendCommand(*edit, ToWxId(kIdEditCopy), "&Copy");
    AppendCommand(*edit, ToWxId(kIdEditPaste), "&Paste");
    bar->Append(edit, "&Edit");
    auto* view = new wxMenu;
    AppendPaneItems(*view);
    // Starts checked because the status bar is visible once it is created.
    view->AppendCheckItem(ToWxId(kIdViewStatusBar), "&Status Bar")->Check(true);
    auto* look = new wxMenu;
    auto* office2007 = new wxMenu;
    // One mark over both menus: radio groups would keep one mark in each.
    for (const AppearanceRow& row : AppearanceRows())
        (row.office2007 ? office2007 : look)->AppendCheckItem(ToWxId(row.id), wxString::FromUTF8(row.label));
    look->AppendSubMenu(office2007, "Office 2007(&7)");
    view->AppendSubMenu(look, "&Appearance");
    bar->Append(view, "&View");
    auto* help = new wxMenu;
    help->Append(ToWxId(kIdAppAbout), "&About Zorvek...");
    bar->Append(help, "&Help");
    SetMenuBar(bar);
}

void CMainFrame::BuildPanes() {
    auto* toolbar = new wxAuiToolBar(this, wxID_ANY);
    toolbar->AddTool(ToWxId(kIdFileNew), "New", wxNullBitmap);
    toolbar->AddTool(ToWxId(kIdFileOpen), "Open", wxNullBitmap);
    toolbar->Realize();
    // The pane's name is its key in saved layouts and in calls such as HidePane. With a changed
    // name, a stored layout no longer finds its pane.
    aui_.AddPane(toolbar, wxAuiPaneInfo().Name("Standard").Caption("Standard").ToolbarPane().Top().Hide());

    auto* classView = new wxTreeCtrl(this, wxID_ANY);
    classView->AddRoot("Zorvek classes");
    aui_.AddPane(classView,
                 wxAuiPaneInfo().Name("ClassView").Caption("Class View").Left().BestSize(200, 200).Hide());
    auto* fileView = new wxTreeCtrl(this, wxID_ANY);
    fileView->AddRoot("Zorvek files");
    aui_.AddPane(fileView,
                 wxAuiPaneInfo().Name("FileView").Caption("File View").Left().BestSize(200, 200).Hide());

    output_ = new COutputWnd(this);
    aui_.AddPane(
        output_,
        wxAuiPaneInfo().Name("Output").Caption("Output").Bottom().BestSize(100, 160).MinSize(100, 100));
    // Without a settings object the pane starts with these fixed values.
    const std::string iface = g_settings ? g_settings->ConnectInterface : "SWD";
    const std::string speed = g_settings ? g_settings->ConnectSpeed : "10000 kHz";
    properties_ = new CPropertiesWnd(this, iface, speed);
    // A side dock may take half the frame's width (the manager's own limit is a third, narrower
    // than the properties pane needs for a chip's UID on a common screen).
    aui_.SetDockSizeConstraint(0.5, 1.0 / 3.0);
    aui_.AddPane(properties_, wxAuiPaneInfo()
                                  .Name("Properties")
                                  .Caption("Properties")
                                  .Right()
                                  .BestSize(properties_->WantedWidth(), 200)
                                  .MinSize(260, 200));
    aui_.AddPane(GetClientWindow(), wxAuiPaneInfo().Name("Documents").CenterPane().PaneBorder(false));
    // Taken before RestoreLayout applies the user's arrangement, so the default layout command
    // returns to the built-in one.
    defaultLayout_ = aui_.SavePerspective();
}

void CMainFrame::RestoreLayout() {
    wxString layout;
    if (config_->Read(kLayoutKey, &layout) && !layout.empty()) {
        // Older builds saved a right dock too narrow for today's properties pane.
        const int border = aui_.GetArtProvider()->GetMetric(wxAUI_DOCKART_PANE_BORDER_SIZE);
        const std::string widened =
            WidenSavedSideDock(layout.utf8_string(), "Properties", properties_->WantedWidth(), border);
        // False postpones the redraw; the Update below lays out the panes once, whether or not a
        // layout was stored.
        aui_.LoadPerspective(wxString::FromUTF8(widened), false);
    }
    aui_.Update();
}

// Runs the start-up steps in order. A library that fails to start is reported in a box and the
// remaining steps still run, including the probe search.
void CMainFrame::StartUp() {
    // The carried HID firmware's version, shown by the firmware update's question; the key comes
    // from QZDap.conf beside the program.
    maintenance::ReadEmbeddedFirmwareVersion(
        maintenance::FirmwareKeyFrom(platform::ReadProbeSettingsFile(ProgramDirectory())));
    if (g_settings) {
        g_settings->LoadSettings();
        for (const std::string& refusal : g_settings->LoadRefusals())
            ShowMessageBox(this, refusal, wxOK | wxICON_WARNING);
    }
    if (QZDAP_DLL_Init() == 0)
        ShowMessageBox(this, "Software initial failed!", wxOK);
    if (QZ32MCU_DLL_Init() == 0)
        ShowMessageBox(this, "QZ32MCU initial failed!", wxOK);
    DetectAtStartUp();
}

// Makes a probe-maintenance object the current target for the time of the search. With no probe
// attached, or after a successful detection, a QZ32MCU object takes its place.
void CMainFrame::DetectAtStartUp() {
    auto loader = std::make_unique<maintenance::QZOffLoader>();
    // The current target takes over ownership in the next line. This pointer is valid only until
    // the target is replaced again, so the probe must be disconnected before that.
    auto* probe = loader.get();
    ReplaceCurrentTarget(std::move(loader));
    probe->RefreshProbeList();
    FillProbeList(*this);
    if (!probe->AttachProbe()) {
        ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
        return;
    }
    if (DetectProbe(probe, *this) == 0) {
        ShowMessageBox(this, kFailDetect, wxOK);
        // The probe AttachProbe opened is closed so Connect and Properties List can open it
        // again; the probe-maintenance object stays the current target.
        probe->DisconnectProbe();
        return;
    }
    if (g_checkProbeFirmware != 0) {
        // The required update goes first, so only one box appears even when other age bits are set
        // too.
        if (g_firmwareAgeFlags & kAgeUpdateRequiredBit)
            ShowMessageBox(this, kUpdateRequiredText, wxOK);
        else if (g_firmwareAgeFlags != 0)
            ShowMessageBox(this, kOutdatedText, wxOK);
    }
    probe->DisconnectProbe();
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
}

int CMainFrame::ShowBox(const std::string& text, long style) {
    // The last argument is the answer the caller gets if a stop request ends the wait for the box.
    return bridge_->Box(text, style, wxID_CANCEL);
}

void CMainFrame::SetProbeChoices(const std::vector<std::string>& serials, const std::string& shown) {
    properties_->SetPropertyOptions(kGroupDevice, kItemConnect, serials);
    properties_->SetPropertyValue(kGroupDevice, kItemConnect, shown);
}

void CMainFrame::SetFirmwareVersionText(const std::string& text) {
    // A version read that failed comes as a negative number: nothing is known of it.
    const bool unread = !text.empty() && text[0] == '-';
    properties_->SetPropertyValue(kGroupDevice, kItemFirmwareVersion, unread ? kUnknownText : text);
}

void CMainFrame::SetProbeUidText(const std::string& text) {
    properties_->SetPropertyValue(kGroupDevice, kItemProbeUid, text);
}

void CMainFrame::ShowBox(const std::string& text) {
    ShowMessageBox(this, text, wxOK);
}

void CMainFrame::SetProperty(int group, int item, const std::string& text) {
    properties_->SetPropertyValue(group, item, text);
}

void CMainFrame::SetPropertyChoices(int group, int item, const std::vector<std::string>& options) {
    properties_->SetPropertyOptions(group, item, options);
}

// Stores a handler under both ids of a command, so the frame's menu and a document's menu run the
// same code. An id without a table row is stored as it is. A later call for the same command
// replaces the handler.
void CMainFrame::SetCommandHandler(int32_t commandId, Handler handler) {
    if (const CommandRow* row = FindCommand(commandId)) {
        handlers_[row->frameId] = handler;
        if (row->documentId != 0)
            handlers_[row->documentId] = handler;
        return;
    }
    handlers_[commandId] = std::move(handler);
}

bool CMainFrame::IsCommandEnabledNow(int32_t commandId) const {
    return IsCommandEnabled(commandId, CurrentInputs());
}

void CMainFrame::DispatchCommand(int32_t commandId) {
    // Repeated here because key strokes reach this method without passing through a menu item that
    // could be greyed out.
    if (!IsCommandEnabledNow(commandId))
        return;
    // A hook that returns true has dealt with the command, and nothing further runs.
    if (hook_ && hook_(commandId))
        return;
    if (commandId >= kIdAppLookFirst && commandId <= kIdAppLookLast) {
        OnApplicationLook(commandId);
        return;
    }
    // Registered handlers take precedence over the switch below, which covers only commands that
    // have none.
    const auto it = handlers_.find(commandId);
    if (it != handlers_.end()) {
        const CommandRow* row = FindCommand(commandId);
        probeLossMessages_.NextCommand();
        if (row != nullptr && row->guarded)
            RunGuarded(it->second);
        else
            it->second();
        // Only commands with a row in the command table are followed by a look at whether the
        // probe is still there.
        if (row != nullptr)
            CheckProbeAfterCommand();
        return;
    }
    switch (commandId) {
        case kIdFileNew:
            GetDocumentManager()->CreateNewDocument();
            break;
        case kIdFileClose:
            GetDocumentManager()->CloseDocument(GetDocumentManager()->GetCurrentDocument());
            break;
        case kIdAppExit:
            Close();
            break;
        case kIdAppAbout: {
            wxGenericMessageDialog about(this, "Zorvek Programmer", "About Zorvek Programmer", wxOK);
            about.ShowModal();
            break;
        }
        case kIdViewDefaultLayout:
            aui_.LoadPerspective(defaultLayout_, true);
            break;
        case kIdHideOutput:
            HidePane(aui_, "Output");
            break;
        case kIdViewStatusBar:
            GetStatusBar()->Show(!GetStatusBar()->IsShown());
            // Makes the frame lay itself out again, as the status bar has just given up or claimed
            // its space.
            SendSizeEvent();
            break;
        case kIdNextPane:
            CyclePaneFocus(1);
            break;
        case kIdPrevPane:
            CyclePaneFocus(-1);
            break;
        default:
            // Ids not handled so far are left to the pane toggles.
            TogglePane(aui_, commandId);
            break;
    }
}

// Moves the focus among the active document, the output pane and the properties pane, in that
// order. Panes that are not visible on screen are left out, so the count can change from call to
// call.
void CMainFrame::CyclePaneFocus(int step) {
    std::vector<wxWindow*> panes;
    if (wxWindow* child = GetActiveChild())
        panes.push_back(child);
    for (wxWindow* pane : {static_cast<wxWindow*>(output_), static_cast<wxWindow*>(properties_)})
        if (pane != nullptr && pane->IsShownOnScreen())
            panes.push_back(pane);
    if (panes.empty())
        return;
    // The pane holding the focus now (none: start before the first).
    int current = -1;
    // Climbs from the focused window through its parents, since the focus usually lies in a
    // control inside a pane.
    for (wxWindow* w = wxWindow::FindFocus(); w != nullptr && current < 0; w = w->GetParent())
        for (size_t i = 0; i < panes.size(); ++i)
            if (panes[i] == w)
                current = static_cast<int>(i);
    const int count = static_cast<int>(panes.size());
    // The added count keeps the remainder from going negative. With three panes, stepping back
    // from 0 gives (-1 + 3) % 3 = 2, and stepping on from 2 gives 0. With no current pane, a
    // forward step takes 0 and a backward step takes 2.
    const int next = current < 0 ? (step > 0 ? 0 : count - 1) : ((current + step) % count + count) % count;
    panes[static_cast<size_t>(next)]->SetFocus();
}

void CMainFrame::UpdateMenuEnabling() {
    const EnableInputs inputs = CurrentInputs();
    wxMenuBar* bar = GetMenuBar();
    // A command may have two ids, and the menu bar need not hold both. An id of 0 or one without
    // an item is passed over.
    for (const CommandRow& row : ProgrammerCommands())
        for (int32_t id : {row.frameId, row.documentId})
            if (id != 0)
                if (wxMenuItem* item = bar->FindItem(ToWxId(id)))
                    item->Enable(qz::gui::IsEnabled(row.rule, inputs));
    MarkAppearance();
}

void CMainFrame::MarkAppearance() {
    wxMenuBar* bar = GetMenuBar();
    // Sets every item, not just the chosen one: these are plain check items, so the toolkit does
    // not clear the previous mark.
    for (const AppearanceRow& row : AppearanceRows())
        if (wxMenuItem* item = bar->FindItem(ToWxId(row.id)))
            item->Check(row.id == applicationLook_);
}

void CMainFrame::CheckProbeAfterCommand() {
    // A worker still running owns the probe; its end is checked by the next command.
    if (TargetConnectState.load() == 0 || g_worker.Running())
        return;
    if (DisconnectIfProbeGone(*this)) {
        SetStatusText(kProbeGoneStatus, 0);
        UpdateMenuEnabling();
    } else if (GetStatusBar() != nullptr && GetStatusBar()->GetStatusText(0) == kProbeGoneStatus) {
        // Cleared only while the lost-probe text is still shown, so that another status message is
        // not overwritten.
        SetStatusText("Ready", 0);
    }
}

void CMainFrame::OnMenuOpen(wxMenuEvent& event) {
    UpdateMenuEnabling();
    MarkShownPanes(*GetMenuBar(), aui_);
    event.Skip();
}

void CMainFrame::OnIdle(wxIdleEvent& event) {
    // The keys shown in the menus run disabled items never: their state follows the connection at
    // once, not only when a menu opens.
    const EnableInputs inputs = CurrentInputs();
    // Idle events come often, so the menus are updated only when an input has changed. On the
    // first idle event nothing is stored yet, which forces one update.
    if (!shownInputs_ || !(*shownInputs_ == inputs)) {
        shownInputs_ = inputs;
        UpdateMenuEnabling();
    }
    MarkShownPanes(*GetMenuBar(), aui_);
    event.Skip();
}

void CMainFrame::OnMenu(wxCommandEvent& event) {
    // Menu events carry toolkit ids, while handlers and tables use command ids.
    DispatchCommand(FromWxId(event.GetId()));
}

bool CMainFrame::DocumentActive() {
    return GetActiveChild() != nullptr;
}

// Null when no document window is active, or when the active one does not show a CZorvekView.
// Callers must test it.
CZorvekView* CMainFrame::ActiveView() {
    auto* child = dynamic_cast<CChildFrame*>(GetActiveChild());
    return child != nullptr ? dynamic_cast<CZorvekView*>(child->GetView()) : nullptr;
}

CZorvekView* CMainFrame::NewView(const std::string& title) {
    // The template list decides which view class comes with the document, so the view is checked
    // by a cast and may be null.
    wxDocument* document = GetDocumentManager()->CreateNewDocument();
    if (document == nullptr)
        return nullptr;
    auto* view = dynamic_cast<CZorvekView*>(document->GetFirstView());
    if (view != nullptr)
        view->SetTitleText(title);
    return view;
}

// Sees a key before the focused control does. A key found in the table is not skipped, so the
// control does not get it even when its command is disabled at the moment.
void CMainFrame::OnCharHook(wxKeyEvent& event) {
    const KeyStroke key{event.GetKeyCode(), event.ControlDown(), event.ShiftDown(), event.AltDown()};
    const auto commandId = LookUpKey(key, DocumentActive());
    if (!commandId) {
        event.Skip();
        return;
    }
    DispatchCommand(*commandId);
}

void CMainFrame::OnApplicationLook(int32_t id) {
    wxBusyCursor wait;
    ApplyAppearance(aui_, id);
    applicationLook_ = id;
    MarkAppearance();
    Refresh(true);
    Update();
    config_->Write(kLookKey, static_cast<long>(id));
    // Written to disk at once, so the choice does not depend on the close steps.
    config_->Flush();
}

// Decides for the event filter whether an event is swallowed: any mouse or key event while the
// pointer is in the strip at the left edge, and right-button events anywhere in the frame.
bool CMainFrame::ConsumesEvent(wxEvent& event) const {
    const wxEventType type = event.GetEventType();
    const bool mouse = IsMouseEvent(type);
    if (!mouse && !IsKeyEvent(type))
        return false;
    // Dialogs are top-level windows of their own, so their events pass.
    auto* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    if (window == nullptr || wxGetTopLevelParent(window) != this)
        return false;
    // A mouse event brings its own position, relative to its window. For a key the present pointer
    // position is taken.
    const wxPoint screen = mouse ? window->ClientToScreen(static_cast<wxMouseEvent&>(event).GetPosition())
                                 : wxGetMousePosition();
    // In the frame's coordinates, x = 19 is swallowed and x = 20 is not.
    if (ScreenToClient(screen).x < kEdgePixels)
        return true;
    return IsRightButton(type);
}

int CMainFrame::Filter::FilterEvent(wxEvent& event) {
    // Event_Processed ends the handling of the event here; Event_Skip lets it go its normal way.
    return frame_.ConsumesEvent(event) ? Event_Processed : Event_Skip;
}

void CMainFrame::OnCloseWindow(wxCloseEvent& event) {
    // Set once the close steps have run, so a further close event does not repeat them.
    if (closing_) {
        event.Skip();
        return;
    }
    // A 0 keeps the window open. As closing_ is still false then, the next attempt asks again.
    if (RequestProbeAccess() == 0) {
        event.Veto();
        return;
    }
    closing_ = true;
    RunCloseSteps();
    event.Skip();
}

// Takes the program down in a fixed order: sharing thread, worker, target, layout, libraries,
// documents. Each step relies on the earlier ones having ended what could still use its objects.
void CMainFrame::RunCloseSteps() {
    g_idle = 0;
    // The sharing thread touches nothing of the window once it is joined.
    StopProbeSharing();
    // A running worker still uses the target and writes lines: it ends before either goes.
    if (stopWorker_)
        stopWorker_();
    // From here on, a box asked through the bridge gets its stop answer.
    bridge_->RequestStop();
    g_log.reset();
    if (CurrentTarget) {
        if (g_settings) {
            // The interface and speed are read back from the properties pane, which must therefore
            // still exist. They are saved only when there is a current target.
            g_settings->ConnectInterface = properties_->PropertyValue(kGroupDevice, kItemDeviceInterface);
            g_settings->ConnectSpeed = properties_->PropertyValue(kGroupLink, kItemInitialSpeed);
            g_settings->SaveSettings();
        }
        // The target is released before the libraries are shut down below, so that no target
        // object outlives them.
        ReplaceCurrentTarget(nullptr);
    }
    // Saved while the panes are still managed; RestoreLayout reads it at the next start.
    config_->Write(kLayoutKey, aui_.SavePerspective());
    config_->SetPath(kRecentFilesPath);
    recentFiles_->Save(*config_);
    config_->SetPath("/");
    config_->Flush();
    if (QZDAP_DLL_DeInit() == 0)
        ShowMessageBox(this, "Release resource failed!", wxOK);
    if (QZ32MCU_DLL_UnInit() == 0)
        ShowMessageBox(this, "QZ32MCU dll release resource failed!", wxOK);
    g_idle = 1;
    // True forces the documents to close, so none of them can hold up the exit.
    GetDocumentManager()->CloseDocuments(true);
}

}  // namespace qz::gui
