// The Update File command: the offline-image dialog composes the image, the user confirms, the
// probe is opened as the probe-maintenance object and the worker writes the image into it with the
// progress dialog. Needs no toolkit: the window comes in as MaintenanceUi and the dialog's run.
#pragma once

#include <functional>

#include "gui/probesession/maintenance_ui.h"

namespace qz::gui {

namespace update_file_command_text {
inline constexpr const char* kConfirmSave =
    "This file will be saved at Zorvek,\r\nConfirm to do this, please click \"Yes\";\r\nOtherwise please "
    "click "
    "\"No\".";
inline constexpr const char* kConnectFailed = "Connect to offline-loader failed!";
inline constexpr const char* kPartNoFailed = "Part No. failed!";
inline constexpr const char* kDisconnectFailed = "Disconnect from Offline-Loader failed!";
}  // namespace update_file_command_text

// The command after the probe-sharing gate (which keeps g_idle). `runDialog` shows the
// offline-image dialog modally; it leaves the selection in DownloadFileMap and OfflineOptionData.
void OnZorvekUpdateFile(MaintenanceUi& ui, const std::function<void()>& runDialog);

}  // namespace qz::gui
