// The document set: one template (document, view, child frame). A document holds nothing of its
// own; the view owns the image (ImageModel) and shows it as a hexadecimal table.
#pragma once

#include <wx/docview.h>
#include <wx/listctrl.h>

#include "gui/frame/window/child_frame.h"
#include "gui/image/image_model.h"

namespace qz::gui {

class CZorvekDoc : public wxDocument {
public:
    // Documents are not saved through the document class (the view writes its image).
    bool OnSaveDocument(const wxString&) override { return true; }

private:
    wxDECLARE_DYNAMIC_CLASS(CZorvekDoc);
};

// The table: an owner-data list that asks the view for each visible cell.
class CHexTable : public wxListCtrl {
public:
    CHexTable(wxWindow* parent, const ImageModel& image);
    wxString OnGetItemText(long item, long column) const override;

private:
    const ImageModel& image_;
};

class CZorvekView : public wxView, public ImageModel {
public:
    bool OnCreate(wxDocument* doc, long flags) override;
    void OnDraw(wxDC*) override {}
    bool OnClose(bool deleteWindow) override;

    wxWindow* Canvas() const { return table_; }
    CHexTable* Table() const { return table_; }

    // Save (Ctrl+S) and Save As: the image as a BIN file.
    void OnFileSave();
    void OnFileSaveAs();
    // The caption and ImageTitle together (read windows and opened files).
    void SetTitleText(const std::string& title);

private:
    void ImageShown() override;
    // Asks for a name (proposing `proposed`) and writes there; nothing without a confirmed name.
    void SaveWithDialog(const std::string& proposed);

    CHexTable* table_ = nullptr;
    wxDECLARE_DYNAMIC_CLASS(CZorvekView);
};

// The one template of the program's document manager.
void AddDocumentTemplate(wxDocManager& manager);

}  // namespace qz::gui
