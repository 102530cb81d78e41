#include "gui/frame/window/doc_view.h"

#include <wx/app.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include <sys/stat.h>

#include <algorithm>
#include <initializer_list>

#include "gui/frame/window/message_box.h"
#include "gui/image/bin_save.h"

namespace qz::gui {

wxIMPLEMENT_DYNAMIC_CLASS(CZorvekDoc, wxDocument);
wxIMPLEMENT_DYNAMIC_CLASS(CZorvekView, wxView);

namespace {

const wxColour kTableBackground(200, 200, 200);
const wxColour kTableText(10, 10, 80);
// Room around a cell's text: the list's own margins and the header's sort-arrow space.
constexpr int kCellMargin = 24;

bool IsExistingFile(const std::string& path) {
    struct stat info {};
    return !path.empty() && ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

}  // namespace

CHexTable::CHexTable(wxWindow* parent, const ImageModel& image)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_HRULES | wxLC_VRULES),
      image_(image) {
    SetBackgroundColour(kTableBackground);
    SetForegroundColour(kTableText);
    // The columns take the width of the widest text they hold at the table's font.
    auto width = [this](std::initializer_list<const char*> texts) {
        int widest = 0;
        for (const char* text : texts)
            widest = std::max(widest, GetTextExtent(text).x);
        return widest + FromDIP(kCellMargin);
    };
    AppendColumn("Address", wxLIST_FORMAT_CENTRE, width({"Address", "0xDDDDDDDD", "       ---   "}));
    const int byteWidth = width({"DD", "15", "--"});
    for (uint32_t c = 0; c < kHexRowBytes; ++c)
        AppendColumn(wxString::Format("%u", c), wxLIST_FORMAT_CENTRE, byteWidth);
}

wxString CHexTable::OnGetItemText(long item, long column) const {
    if (item < 0 || column < 0)
        return {};
    return wxString::FromUTF8(image_.CellText(static_cast<size_t>(item), static_cast<uint32_t>(column)));
}

bool CZorvekView::OnCreate(wxDocument* doc, long) {
    auto* parent = wxDynamicCast(wxTheApp->GetTopWindow(), wxAuiMDIParentFrame);
    if (parent == nullptr)
        return false;
    // The child's caption is the document's name (later ImageTitle); the frame's own title never
    // changes.
    auto* frame = new CChildFrame(doc, this, parent, doc->GetUserReadableName());
    table_ = new CHexTable(frame, *this);
    // A tab of the frame fills the documents area already: no maximising (a tab is no top-level
    // window, and GTK refuses to maximise it).
    frame->Show();
    return true;
}

bool CZorvekView::OnClose(bool deleteWindow) {
    if (!wxView::OnClose(deleteWindow))
        return false;
    Activate(false);
    if (deleteWindow && GetFrame() != nullptr) {
        GetFrame()->Destroy();
        SetFrame(nullptr);
    }
    return true;
}

void CZorvekView::SetTitleText(const std::string& title) {
    ImageTitle = title;
    if (GetDocument() != nullptr)
        GetDocument()->SetTitle(wxString::FromUTF8(title));
    if (GetFrame() != nullptr)
        GetFrame()->SetLabel(wxString::FromUTF8(title));
}

void CZorvekView::ImageShown() {
    if (table_ != nullptr) {
        table_->SetItemCount(static_cast<long>(RowCount()));
        table_->Refresh();
    }
    SetTitleText(ImageTitle);
}

void CZorvekView::OnFileSave() {
    // An opened file's own path is never written over: Save asks for a BIN name beside it.
    SaveWithDialog(IsExistingFile(ImageTitle) ? ProposedBinName(ImageTitle) : std::string());
}

void CZorvekView::OnFileSaveAs() {
    SaveWithDialog({});
}

void CZorvekView::SaveWithDialog(const std::string& proposed) {
    wxWindow* parent = wxTheApp->GetTopWindow();
    wxString directory;
    wxString name;
    if (!proposed.empty()) {
        const size_t slash = proposed.find_last_of('/');
        directory = wxString::FromUTF8(slash == std::string::npos ? "" : proposed.substr(0, slash));
        name = wxString::FromUTF8(slash == std::string::npos ? proposed : proposed.substr(slash + 1));
    }
    wxFileDialog dialog(parent, "Save As", directory, name, "BIN Files(*.bin)|*.bin",
                        wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    if (dialog.ShowModal() != wxID_OK)
        return;
    // No name, no file: the extension alone would name a hidden ".bin" in whatever folder.
    if (dialog.GetFilename().empty())
        return;
    // The folder and the name the dialog holds (GTK gives no path for a name set by a program).
    std::string path = wxFileName(dialog.GetDirectory(), dialog.GetFilename()).GetFullPath().utf8_string();
    if (path.find('.', path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/')) ==
        std::string::npos)
        path += ".bin";  // the default extension
    if (IsHexName(path))
        return;
    if (!SaveImageAsBin(*this, path))
        ShowMessageBox(parent, SaveFailedText(path), wxOK);
}

void AddDocumentTemplate(wxDocManager& manager) {
    new wxDocTemplate(&manager, "Zorvek", "*.*", "", "", "Zorvek.Document", "Zorvek", CLASSINFO(CZorvekDoc),
                      CLASSINFO(CZorvekView));
}

}  // namespace qz::gui
