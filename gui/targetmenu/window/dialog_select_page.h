// CDialogSelectPage: the pages of Page Erase in a list with check boxes, "Select All" and
// "Unselect All". The list has the focus when the dialog opens; Space ticks or clears the page
// under its cursor, Enter presses OK. OK takes the checked rows (index, start, end) on the user-interface
// thread, hands them to the erase (the worker under the progress dialog) and ends with OK afterwards; with no
// page checked it says so and the dialog stays open.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <vector>

#include "gui/worker/base_thread.h"
#include "targets/target_records.h"

class wxListCtrl;
class wxCheckBox;
class wxListEvent;

namespace qz::gui {

inline constexpr int kIdPageList = 1000;
inline constexpr int kIdSelectAll = 1001;
inline constexpr int kIdUnselectAll = 1002;
inline constexpr const char* kSelectPageCaption = "Select Erase Pages";
// OK with no page ticked: the box says so, nothing is erased and the dialog stays open.
inline constexpr const char* kNoPageSelectedText = "Please select the pages to erase!";

class CDialogSelectPage : public wxDialog {
public:
    // Runs the erase of the checked rows (starts the worker, shows the progress dialog) and
    // returns when that dialog has closed.
    using EraseRunner = std::function<void(std::vector<PageRow> rows)>;

    CDialogSelectPage(wxWindow* parent, std::vector<PageRecord> pages, EraseRunner runErase);

    wxListCtrl& List() { return *list_; }
    void SelectAllPages();
    void UnselectAllPages();
    // The checked rows, first to last.
    std::vector<PageRow> CheckedRows() const;
    // OK as its button does.
    void OnOK();

private:
    void FillPageList();
    // Space in the list: the page under the cursor changes its tick; Enter presses OK.
    void OnListKey(wxListEvent& event);

    std::vector<PageRecord> pages_;
    EraseRunner runErase_;
    wxListCtrl* list_ = nullptr;
    wxCheckBox* selectAll_ = nullptr;
    wxCheckBox* unselectAll_ = nullptr;
    wxDECLARE_CLASS(CDialogSelectPage);
};

}  // namespace qz::gui
