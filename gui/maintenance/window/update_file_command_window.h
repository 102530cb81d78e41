// The Update File command on the frame: it opens the offline-image dialog (CUpdateFileDlg) and
// runs the update under the progress dialog. The application installs it on the frame it makes
// (the frame does not see this folder).
#pragma once

namespace qz::gui {

class CMainFrame;

void InstallUpdateFileCommand(CMainFrame& frame);

}  // namespace qz::gui
