/*
 * Joins the toolkit-free Target-menu handlers to the wxWidgets program. A command from the frame
 * runs a stored closure, the closure calls the TargetMenu handler, and the handler calls back
 * through TargetMenuUi into the adapter here, which passes the request to the frame, the image
 * views or a modal dialog. The adapter keeps only a reference to the frame, so the frame must
 * outlive the closures.
 */
#include "gui/targetmenu/window/target_menu_window.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/frame_worker_host.h"
#include "gui/frame/window/main_frame.h"
#include "gui/frame/window/message_box.h"
#include "gui/image/image_views.h"
#include "gui/optionbytes/window/option_bytes_dialog.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui/targetmenu/target_menu.h"
#include "gui/targetmenu/window/dialog_select_page.h"

namespace qz::gui {

namespace {

class TargetMenuWindow : public TargetMenuUi {
public:
    explicit TargetMenuWindow(CMainFrame& frame) : frame_(frame) {}

    void Output(const std::string& line) override { frame_.ShowOutput(line); }
    void Box(const std::string& text) override { frame_.ShowBox(text, wxOK); }
    bool AskYesNo(const std::string& text) override {
        // The box answers with a dialog id, not with the style flag wxYES. Any result other than
        // wxID_YES counts as No.
        return frame_.ShowBox(text, wxYES_NO | wxICON_QUESTION) == wxID_YES;
    }
    void Busy(const std::function<void()>& work) override {
        // The cursor lasts as long as this object, so it is restored when `work` returns and also
        // when it throws.
        wxBusyCursor busy;
        work();
    }
    ImageModel* ActiveView() override { return ActiveImageView(); }
    ImageModel* NewView(const std::string& title) override { return NewImageView(title); }
    bool AskReadRange(ImageModel& view) override;
    std::shared_ptr<WorkerHost> MakeWorkerHost(ImageModel* view) override {
        // Without a view the host gets no image callback. With one, the lambda keeps the raw
        // pointer, so the view must stay alive until the last image is delivered.
        if (view == nullptr)
            return MakeFrameWorkerHost(frame_);
        return MakeFrameWorkerHost(
            frame_, [view](const imagefile::LoadedImage& image) { DeliverImage(view, image); });
    }
    bool RunProgressDialog() override { return ShowProgressDialog(&frame_) == wxID_OK; }
    // This goes through a global, not a dialog argument, so it must be set before
    // RunProgressDialog opens the dialog.
    void ShowNextSnField(bool show) override { g_showNextSnField = show ? 1 : 0; }
    bool RunPageDialog(const std::vector<PageRecord>& pages, PageEraser erase) override {
        // `erase` runs inside the dialog's OK step, so ShowModal returns after it. True means that
        // rows were checked and handed over, not that the erase succeeded.
        CDialogSelectPage dialog(&frame_, pages, std::move(erase));
        return dialog.ShowModal() == wxID_OK;
    }
    void RunOptionBytesDialog(QZ32MCU& target) override;

private:
    CMainFrame& frame_;
};

bool TargetMenuWindow::AskReadRange(ImageModel& view) {
    CSetAddressRangeDlg dialog(&frame_, view.ReadRangeStart, view.ReadRangeEnd);
    return dialog.ShowModal() == wxID_OK;
}

void TargetMenuWindow::RunOptionBytesDialog(QZ32MCU& target) {
    // The dialog writes what the user applies and shows its own messages; its button is not
    // needed here (the report follows whichever closed it). Its messages are judged as the
    // target's are: once the probe is gone, the probe line is said once and no failure box follows.
    RunOptionBytesDialogOnline(&frame_, target,
                               [this](const std::string& text) { return frame_.TargetBoxText(text); });
}

}  // namespace

void InstallTargetMenu(CMainFrame& frame) {
    // The menu holds just a reference to the adapter. Each closure therefore copies both shared
    // pointers, which keeps the adapter alive as long as a handler can still be called.
    auto ui = std::make_shared<TargetMenuWindow>(frame);
    auto menu = std::make_shared<TargetMenu>(*ui);
    auto set = [&](int32_t id, void (TargetMenu::*handler)()) {
        frame.SetCommandHandler(id, [ui, menu, handler] { ((*menu).*handler)(); });
    };
    set(kIdTargetSecurityLow, &TargetMenu::OnTargetSecurityLow);
    set(kIdTargetSecurityHigh, &TargetMenu::OnTargetSecurityHigh);
    set(kIdTargetInsecurity, &TargetMenu::OnTargetInsecurity);
    set(kIdTargetMassErase, &TargetMenu::OnTargetMassErase);
    set(kIdTargetPageErase, &TargetMenu::OnTargetPageErase);
    set(kIdTargetReadFullChip, &TargetMenu::OnTargetReadFullChip);
    set(kIdTargetReadRange, &TargetMenu::OnTargetReadRange);
    set(kIdTargetCheckBlank, &TargetMenu::OnTargetCheckBlank);
    set(kIdTargetCompare, &TargetMenu::OnTargetCompare);
    set(kIdTargetConfigOptionBytes, &TargetMenu::OnTargetConfigOptionBytes);
    set(kIdTargetProgram, &TargetMenu::OnTargetProgram);
    set(kIdTargetRunApp, &TargetMenu::OnTargetRunApp);
    set(kIdTargetContinuousProgram, &TargetMenu::OnTargetContinuousProgram);
}

}  // namespace qz::gui
