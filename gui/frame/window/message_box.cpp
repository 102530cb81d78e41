#include "gui/frame/window/message_box.h"

#include <wx/msgdlg.h>
// After the platform dialog: the generic one builds on its base.
#include <wx/generic/msgdlgg.h>

namespace qz::gui {

int ShowMessageBox(wxWindow* parent, const std::string& text, long style) {
    wxGenericMessageDialog dialog(parent, wxString::FromUTF8(text), kMessageBoxCaption, style);
    return dialog.ShowModal();
}

}  // namespace qz::gui
