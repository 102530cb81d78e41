// A document's frame: one tab of the main frame's documents area.
#pragma once

#include <wx/docview.h>
// After the toolkit's settings: the tabbed frames exist only where MDI is built in.
#include <wx/aui/tabmdi.h>

namespace qz::gui {

class CChildFrame : public wxDocChildFrameAny<wxAuiMDIChildFrame, wxAuiMDIParentFrame> {
public:
    CChildFrame(wxDocument* doc, wxView* view, wxAuiMDIParentFrame* parent, const wxString& title);

#ifdef __WXGTK__
    // The tab is a child window inside the notebook, yet its class derives from the toolkit's
    // top-level window, whose realize step treats the widget as a GTK window (resize grip, window
    // decorations): GTK refuses each of those calls on a child. The child's own realize step only.
    void GTKHandleRealized() override;
#endif
};

}  // namespace qz::gui
