// The application object: the document manager with its one template, the main frame and its
// start-up. No document is opened at start, whatever the command line names.
#pragma once

#include <wx/app.h>

#include <memory>

class wxDocManager;

namespace qz::gui {

class CMainFrame;

class CZorvekApp : public wxApp {
public:
    CZorvekApp();
    ~CZorvekApp() override;
    bool OnInit() override;
    int OnExit() override;

    // Makes the frame, runs its start-up and shows it (a second call after the frame was closed
    // is a restart on the same folders).
    CMainFrame* CreateMainFrame();
    CMainFrame* Frame() const;

private:
    std::unique_ptr<wxDocManager> documents_;
};

}  // namespace qz::gui
