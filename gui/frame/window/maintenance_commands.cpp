// The frame's probe-maintenance commands: Update Firmware here; the Update File command, which
// opens the offline-image dialog, is installed by the application (gui/maintenance/window/). Each
// runs one worker command (5, 7-11) with the progress dialog.
#include "gui/frame/window/maintenance_commands.h"

#include <wx/msgdlg.h>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/frame_worker_host.h"
#include "gui/frame/window/main_frame.h"
#include "gui/frame/window/message_box.h"
#include "gui/probesession/connect_commands.h"
#include "gui/probesession/firmware_update_command.h"
#include "gui/progress/window/show_progress_dlg.h"
#include "gui/worker/base_thread.h"
#include "gui/worker/progress_texts.h"
#include "gui/worker/worker_owner.h"

namespace qz::gui {

namespace {

// A maintenance command's worker: its body runs with the host's texts and lines.
class MaintenanceWorker : public base_thread {
public:
    MaintenanceWorker(int32_t command, WorkerInputs inputs, WorkerBody body)
        : base_thread(command, std::move(inputs)), body_(std::move(body)) {}

    void Run() override {
        WorkerHost& host = Host();
        WorkerTexts texts;
        texts.setDetail = [&host](const std::string& text) { host.SetDetailText(text); };
        texts.setTexts = [&host](const std::string& operation, const std::string& detail) {
            host.SetOperationText(operation);
            host.SetDetailText(detail);
        };
        texts.showOutput = [&host](const std::string& line) { host.ShowOutput(line); };
        body_(texts);
    }

private:
    WorkerBody body_;
};

}  // namespace

MaintenanceUi MakeMaintenanceUi(CMainFrame& frame) {
    MaintenanceUi ui;
    ui.message = [&frame](const std::string& text) { ShowMessageBox(&frame, text, wxOK); };
    ui.askYesNo = [&frame](const std::string& text) {
        return ShowMessageBox(&frame, text, wxYES_NO | wxICON_QUESTION) == wxID_YES;
    };
    ui.runWorker = [&frame](int32_t command, const std::string& operation, const std::string& detail,
                            const WorkerBody& body) {
        g_progressTexts.SetOperationText(operation);
        g_progressTexts.SetDetailText(detail);
        WorkerInputs inputs;
        inputs.host = MakeFrameWorkerHost(frame);
        g_worker.Start(std::make_unique<MaintenanceWorker>(command, std::move(inputs), body));
        ShowProgressDialog(&frame);
        // The dialog ends only once the worker has ended: this releases its thread.
        g_worker.Join();
    };
    ui.refreshProperties = [&frame] { RefreshPropertiesList(frame.Target()); };
    return ui;
}

void CMainFrame::InstallMaintenanceCommands() {
    SetCommandHandler(kIdZorvekUpdateFirmware, [this] {
        MaintenanceUi ui = MakeMaintenanceUi(*this);
        OnZorvekUpdateFirmware(ui);
    });
}

}  // namespace qz::gui
