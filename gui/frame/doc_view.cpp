/*
 * Registers the document template and manages a view's window: creating a view opens a maximized
 * tab with a white panel in the main frame, and closing it destroys that tab.
 */
#include "gui/frame/doc_view.h"

#include <wx/app.h>
#include <wx/panel.h>

namespace qz::gui {

wxIMPLEMENT_DYNAMIC_CLASS(CZorvekDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(CZorvekView, wxView);

bool CZorvekView::OnCreate(wxDocument* doc, long) {
    // The tab can only live in the AUI parent frame; with no such top window the view is not
    // created.
    auto* parent = wxDynamicCast(wxTheApp->GetTopWindow(), wxAuiMDIParentFrame);
    if (parent == nullptr)
        return false;
    // The child's caption is the document's name; the frame's own title never changes.
    auto* frame = new CChildFrame(doc, this, parent, wxID_ANY, doc->GetUserReadableName());
    canvas_ = new wxPanel(frame, wxID_ANY);
    canvas_->SetBackgroundColour(*wxWHITE);
    frame->Show();
    frame->Maximize();
    return true;
}

bool CZorvekView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow))
        return false;
    Activate(false);
    if (deleteWindow && GetFrame() != nullptr) {
        GetFrame()->Destroy();
        // Cleared so that the view keeps no pointer to a frame that is being destroyed.
        SetFrame(nullptr);
    }
    return true;
}

void AddDocumentTemplate(wxDocManager& manager) {
    new wxDocTemplate(&manager, "Zorvek", "*.*", "", "", "Zorvek.Document", "Zorvek", CLASSINFO(CZorvekDoc),
                      CLASSINFO(CZorvekView));
}

}  // namespace qz::gui
