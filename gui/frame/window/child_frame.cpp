#include "gui/frame/window/child_frame.h"

namespace qz::gui {

CChildFrame::CChildFrame(wxDocument* doc, wxView* view, wxAuiMDIParentFrame* parent, const wxString& title) {
    // Made after construction, so that the realize step below is this class's own.
    Create(doc, view, parent, wxID_ANY, title);
}

#ifdef __WXGTK__
void CChildFrame::GTKHandleRealized() {
    wxNonOwnedWindow::GTKHandleRealized();
}
#endif

}  // namespace qz::gui
