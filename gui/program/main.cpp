// The window program: the process globals first, in their fixed order, then the toolkit and the
// application object.
#include <wx/app.h>

#include "gui/probesession/frame_globals.h"
#include "gui/program/zorvek_app.h"

wxIMPLEMENT_APP_NO_MAIN(qz::gui::CZorvekApp);

int main(int argc, char** argv) {
    qz::gui::MakeProcessGlobals();
    const int status = wxEntry(argc, argv);
    qz::gui::ReleaseProcessGlobals();
    return status;
}
