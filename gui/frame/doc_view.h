// The document set: one template (document, view, child frame). A document holds nothing of its
// own; the view owns the window shown in the frame's tabbed document area.
#pragma once

#include <wx/docview.h>
// After the toolkit's settings: the tabbed frames exist only where MDI is built in.
#include <wx/aui/tabmdi.h>

namespace qz::gui {

class CZorvekDoc : public wxDocument {
public:
    // Documents are not saved through the document class (the view writes its image).
    bool OnSaveDocument(const wxString&) override { return true; }

private:
    wxDECLARE_DYNAMIC_CLASS(CZorvekDoc);
};

using CChildFrame = wxDocChildFrameAny<wxAuiMDIChildFrame, wxAuiMDIParentFrame>;

class CZorvekView : public wxView {
public:
    bool OnCreate(wxDocument* doc, long flags) override;
    void OnDraw(wxDC*) override {}
    bool OnClose(bool deleteWindow) override;

    wxWindow* Canvas() const { return canvas_; }

private:
    wxWindow* canvas_ = nullptr;
    wxDECLARE_DYNAMIC_CLASS(CZorvekView);
};

// The one template of the program's document manager.
void AddDocumentTemplate(wxDocManager& manager);

}  // namespace qz::gui
