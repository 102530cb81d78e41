// What the probe-maintenance commands get from the frame: its boxes and questions, a worker run
// under the progress dialog, and the refresh of the properties pane.
#pragma once

#include "gui/probesession/maintenance_ui.h"

namespace qz::gui {

class CMainFrame;

MaintenanceUi MakeMaintenanceUi(CMainFrame& frame);

}  // namespace qz::gui
