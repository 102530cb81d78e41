/*
 * Ties kIdZorvekUpdateFile to a handler that builds a fresh MaintenanceUi on each run and passes
 * the dialog in as a callback; both lambdas hold the frame by reference, so it must outlive them.
 */
#include "gui/maintenance/window/update_file_command_window.h"

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/main_frame.h"
#include "gui/frame/window/maintenance_commands.h"
#include "gui/maintenance/window/update_file_dlg.h"
#include "gui/probesession/update_file_command.h"

namespace qz::gui {

void InstallUpdateFileCommand(CMainFrame& frame) {
    frame.SetCommandHandler(kIdZorvekUpdateFile, [&frame] {
        MaintenanceUi ui = MakeMaintenanceUi(frame);
        OnZorvekUpdateFile(ui, [&frame] {
            RunUpdateFileDialog(&frame, [&frame](const std::string& line) { frame.ShowOutput(line); });
        });
    });
}

}  // namespace qz::gui
