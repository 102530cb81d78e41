// The Target menu in the window program: the handlers' window side (output pane, boxes, the busy
// cursor, the views, the progress, page, range and option-byte dialogs) and their place in the
// frame's command table.
#pragma once

namespace qz::gui {

class CMainFrame;

// Sets the handlers of the thirteen Target commands on the frame.
void InstallTargetMenu(CMainFrame& frame);

}  // namespace qz::gui
