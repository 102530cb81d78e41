// A list that takes one file dropped on it from the desktop: more than one is refused with a box;
// otherwise the dropped path (whole) is kept and the parent hears of the drop through
// EVT_LIST_FILE_DROPPED, whose integer is the list's item count at the time.
#pragma once

#include <wx/event.h>
#include <wx/listctrl.h>

#include <string>

namespace qz::gui {

wxDECLARE_EVENT(EVT_LIST_FILE_DROPPED, wxCommandEvent);

inline constexpr const char* kOnlyOneFileText = "You can only select one file.";

class CListCtrlEx : public wxListCtrl {
public:
    CListCtrlEx(wxWindow* parent, wxWindowID id, long style = wxLC_REPORT);

    // The path of the last accepted drop.
    const std::string& DroppedFile() const { return droppedFile_; }

    // What the drop target calls with the dropped paths.
    void OnFilesDropped(const wxArrayString& files);

private:
    std::string droppedFile_;
};

}  // namespace qz::gui
