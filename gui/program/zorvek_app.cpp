#include "gui/program/zorvek_app.h"

#include <wx/docview.h>
#include <wx/image.h>

#include "gui/frame/window/doc_view.h"
#include "gui/frame/window/main_frame.h"
#include "gui/maintenance/window/update_file_command_window.h"
#include "gui/targetmenu/window/target_menu_window.h"
#include "gui/worker/worker_owner.h"

namespace qz::gui {

CZorvekApp::CZorvekApp() {
    SetAppName("Zorvek");
}

CZorvekApp::~CZorvekApp() = default;

bool CZorvekApp::OnInit() {
    // The command line is not read: a file named there opens nothing.
    wxInitAllImageHandlers();
    return CreateMainFrame() != nullptr;
}

CMainFrame* CZorvekApp::CreateMainFrame() {
    // A frame's close clears its manager's templates: every frame gets a manager of its own.
    documents_.reset();
    documents_ = std::make_unique<wxDocManager>();
    documents_->SetMaxDocsOpen(1000);
    AddDocumentTemplate(*documents_);
    auto* frame = new CMainFrame(documents_.get());
    // The close ends a running worker before the log and the target object go.
    frame->SetWorkerStopper([] { g_worker.StopAndJoin(); });
    InstallTargetMenu(*frame);
    InstallUpdateFileCommand(*frame);
    SetTopWindow(frame);
    frame->StartUp();
    frame->Show();
    return frame;
}

CMainFrame* CZorvekApp::Frame() const {
    return dynamic_cast<CMainFrame*>(GetTopWindow());
}

int CZorvekApp::OnExit() {
    documents_.reset();
    return wxApp::OnExit();
}

}  // namespace qz::gui
