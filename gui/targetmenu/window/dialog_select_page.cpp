#include "gui/targetmenu/window/dialog_select_page.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/listctrl.h>
#include <wx/sizer.h>

#include <algorithm>

#include "gui/frame/window/message_box.h"
#include "gui/targetmenu/page_rows.h"

namespace qz::gui {

namespace {

// Room around a cell's text (the list's margins; in the first column also its check box).
constexpr int kCellMargin = 24;
constexpr int kCheckBoxRoom = 24;

}  // namespace

wxIMPLEMENT_CLASS(CDialogSelectPage, wxDialog);

CDialogSelectPage::CDialogSelectPage(wxWindow* parent, std::vector<PageRecord> pages, EraseRunner runErase)
    : wxDialog(parent, wxID_ANY, kSelectPageCaption, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      pages_(std::move(pages)),
      runErase_(std::move(runErase)) {
    list_ = new wxListCtrl(this, kIdPageList, wxDefaultPosition, FromDIP(wxSize(400, 300)), wxLC_REPORT);
    selectAll_ = new wxCheckBox(this, kIdSelectAll, "Select All");
    unselectAll_ = new wxCheckBox(this, kIdUnselectAll, "Unselect All");
    auto* boxes = new wxBoxSizer(wxHORIZONTAL);
    boxes->Add(selectAll_, 0, wxRIGHT, FromDIP(12));
    boxes->Add(unselectAll_);
    auto* column = new wxBoxSizer(wxVERTICAL);
    column->Add(list_, 1, wxEXPAND | wxALL, FromDIP(8));
    column->Add(boxes, 0, wxLEFT | wxRIGHT, FromDIP(8));
    column->Add(CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, FromDIP(8));
    SetSizerAndFit(column);

    selectAll_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { SelectAllPages(); });
    unselectAll_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { UnselectAllPages(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnOK(); }, wxID_OK);
    FillPageList();
    // The list shows every column whole, with room for its scroll bar.
    int total = FromDIP(24);
    for (int c = 0; c < list_->GetColumnCount(); ++c)
        total += list_->GetColumnWidth(c);
    list_->SetMinSize(wxSize(std::max(total, FromDIP(400)), FromDIP(300)));
    GetSizer()->SetSizeHints(this);
    // The keyboard starts in the list, its cursor on the first page (OK stays the default button).
    list_->Bind(wxEVT_LIST_KEY_DOWN, &CDialogSelectPage::OnListKey, this);
    if (list_->GetItemCount() > 0)
        list_->SetItemState(0, wxLIST_STATE_FOCUSED, wxLIST_STATE_FOCUSED);
    Bind(wxEVT_INIT_DIALOG, [this](wxInitDialogEvent& event) {
        event.Skip();
        list_->SetFocus();
    });
}

void CDialogSelectPage::OnListKey(wxListEvent& event) {
    // The event carries the row under the cursor (-1 when there is none).
    const long row = event.GetIndex();
    const int key = event.GetKeyCode();
    if (key == WXK_SPACE && row >= 0) {
        list_->CheckItem(row, !list_->IsItemChecked(row));
    } else if (key == WXK_RETURN || key == WXK_NUMPAD_ENTER) {
        // The list would take Enter for itself: it presses OK, the default button, as elsewhere.
        OnOK();
    } else {
        event.Skip();
    }
}

void CDialogSelectPage::FillPageList() {
    list_->ClearAll();
    const auto titles = PageColumnTitles(PageWord(pages_));
    // Each column as wide as the widest text it holds, its title included.
    int widths[4] = {};
    for (int i = 0; i < 4; ++i)
        widths[i] = list_->GetTextExtent(wxString::FromUTF8(titles[size_t(i)])).x;
    for (const PageRecord& page : pages_) {
        const auto cells = PageRowCells(page);
        for (int i = 0; i < 4; ++i)
            widths[i] = std::max(widths[i], list_->GetTextExtent(wxString::FromUTF8(cells[size_t(i)])).x);
    }
    for (int i = 0; i < 4; ++i)
        list_->AppendColumn(wxString::FromUTF8(titles[size_t(i)]), wxLIST_FORMAT_LEFT,
                            widths[i] + FromDIP(kCellMargin + (i == 0 ? kCheckBoxRoom : 0)));
    list_->EnableCheckBoxes(true);
    for (size_t row = 0; row < pages_.size(); ++row) {
        const auto cells = PageRowCells(pages_[row]);
        const long item = list_->InsertItem(static_cast<long>(row), wxString::FromUTF8(cells[0]));
        for (int c = 1; c < 4; ++c)
            list_->SetItem(item, c, wxString::FromUTF8(cells[size_t(c)]));
    }
}

void CDialogSelectPage::SelectAllPages() {
    selectAll_->SetValue(true);
    unselectAll_->SetValue(false);
    for (long row = 0; row < list_->GetItemCount(); ++row)
        list_->CheckItem(row, true);
}

void CDialogSelectPage::UnselectAllPages() {
    selectAll_->SetValue(false);
    unselectAll_->SetValue(true);
    for (long row = 0; row < list_->GetItemCount(); ++row)
        list_->CheckItem(row, false);
}

std::vector<PageRow> CDialogSelectPage::CheckedRows() const {
    std::vector<PageRow> rows;
    for (long row = 0; row < list_->GetItemCount() && size_t(row) < pages_.size(); ++row)
        if (list_->IsItemChecked(row)) {
            const PageRecord& page = pages_[size_t(row)];
            rows.push_back(PageRow{static_cast<int32_t>(row), page.Start, page.End});
        }
    return rows;
}

void CDialogSelectPage::OnOK() {
    if (CheckedRows().empty()) {
        ShowMessageBox(this, kNoPageSelectedText, wxOK);
        return;
    }
    if (runErase_)
        runErase_(CheckedRows());
    // The worker's close request after its last page is not needed: the dialog ends here.
    if (IsModal())
        EndModal(wxID_OK);
}

}  // namespace qz::gui
