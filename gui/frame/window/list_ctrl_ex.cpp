/*
 * Adds file drops to a list control. The drop target hands the paths to OnFilesDropped, which
 * refuses several files, stores a single path and then sends the parent an event.
 */
#include "gui/frame/window/list_ctrl_ex.h"

#include <wx/dnd.h>

#include "gui/frame/window/message_box.h"

namespace qz::gui {

wxDEFINE_EVENT(EVT_LIST_FILE_DROPPED, wxCommandEvent);

namespace {

class FileDrop : public wxFileDropTarget {
public:
    explicit FileDrop(CListCtrlEx& list) : list_(list) {}
    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& files) override {
        list_.OnFilesDropped(files);
        return true;
    }

private:
    CListCtrlEx& list_;
};

}  // namespace

CListCtrlEx::CListCtrlEx(wxWindow* parent, wxWindowID id, long style)
    : wxListCtrl(parent, id, wxDefaultPosition, wxDefaultSize, style) {
    SetDropTarget(new FileDrop(*this));
}

void CListCtrlEx::OnFilesDropped(const wxArrayString& files) {
    if (files.size() > 1) {
        ShowMessageBox(this, kOnlyOneFileText, wxOK);
        return;
    }
    // An empty drop keeps the earlier path, yet the event is still sent.
    if (files.size() == 1)
        droppedFile_ = std::string(files[0].utf8_str());
    wxCommandEvent event(EVT_LIST_FILE_DROPPED, GetId());
    event.SetEventObject(this);
    event.SetInt(GetItemCount());
    // ProcessEvent runs the parent's handler before it returns, so the path must be stored by now
    // for DroppedFile to give the new one.
    if (wxWindow* parent = GetParent())
        parent->GetEventHandler()->ProcessEvent(event);
}

}  // namespace qz::gui
