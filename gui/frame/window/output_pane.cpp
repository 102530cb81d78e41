#include "gui/frame/window/output_pane.h"

#include <wx/menu.h>
#include <wx/settings.h>
#include <wx/sizer.h>

#include "gui/frame/window/command_ids.h"
#include "gui/frame/window/message_box.h"

namespace qz::gui {

OutputList::OutputList(wxWindow* parent)
    : wxListCtrl(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_NO_HEADER | wxLC_SINGLE_SEL) {
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    AppendColumn("Status", wxLIST_FORMAT_LEFT, 2000);
    Bind(wxEVT_CONTEXT_MENU, &OutputList::OnContextMenu, this);
    lines_.emplace_back(kOutputFirstLine);
    SetItemCount(1);
}

void OutputList::AddLine(const std::string& text) {
    lines_.push_back(text);
    const long last = static_cast<long>(lines_.size()) - 1;
    SetItemCount(last + 1);
    EnsureVisible(last);
}

wxString OutputList::OnGetItemText(long item, long) const {
    if (item < 0 || static_cast<size_t>(item) >= lines_.size())
        return {};
    // A list row shows one line: CR and LF inside an entry become blanks.
    wxString text = wxString::FromUTF8(lines_[static_cast<size_t>(item)]);
    text.Replace("\r", " ");
    text.Replace("\n", " ");
    return text;
}

void OutputList::OnContextMenu(wxContextMenuEvent& event) {
    wxMenu menu;
    menu.Append(ToWxId(kIdEditCopy), "Copy(&C)");
    menu.Append(ToWxId(kIdEditClear), "Clear(&C)");
    menu.AppendSeparator();
    menu.Append(ToWxId(kIdHideOutput), "Hide(&H)");
    // From the menu key the event carries no position: the menu opens at the list's corner.
    const wxPoint at =
        event.GetPosition() == wxDefaultPosition ? wxPoint(0, 0) : ScreenToClient(event.GetPosition());
    const int chosen = presenter_ ? presenter_(menu) : GetPopupMenuSelectionFromUser(menu, at);
    if (chosen == ToWxId(kIdEditCopy))
        ShowMessageBox(this, "Copy output text", wxOK);
    else if (chosen == ToWxId(kIdEditClear))
        ShowMessageBox(this, "Clear output text", wxOK);
    else if (chosen == ToWxId(kIdHideOutput)) {
        // The frame hides the pane, so that its layout and the View menu know it.
        wxCommandEvent hide(wxEVT_MENU, ToWxId(kIdHideOutput));
        hide.SetEventObject(this);
        ProcessWindowEvent(hide);
    }
}

COutputWnd::COutputWnd(wxWindow* parent) : wxPanel(parent, wxID_ANY) {
    list_ = new OutputList(this);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(list_, 1, wxEXPAND);
    SetSizer(sizer);
}

}  // namespace qz::gui
