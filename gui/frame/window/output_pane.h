// The output pane: every line the commands and the worker write, kept without limit in a virtual
// list (the list asks only for the rows it shows, so days of lines stay fast). A line holding
// CR LF is one entry. The menu key opens the pane's menu; Copy and Clear only say so.
#pragma once

#include <wx/listctrl.h>
#include <wx/panel.h>

#include <functional>
#include <string>
#include <vector>

namespace qz::gui {

inline constexpr const char* kOutputFirstLine = "Show initial information and software information here.";

class OutputList : public wxListCtrl {
public:
    explicit OutputList(wxWindow* parent);
    void AddLine(const std::string& text);
    const std::vector<std::string>& Lines() const { return lines_; }

    // Shows the pane's menu and returns the chosen item's id (wxID_NONE for none). The toolkit's
    // pop-up menu by default; tests put a presenter of their own in its place.
    using MenuPresenter = std::function<int(wxMenu& menu)>;
    void SetMenuPresenter(MenuPresenter presenter) { presenter_ = std::move(presenter); }

private:
    wxString OnGetItemText(long item, long column) const override;
    void OnContextMenu(wxContextMenuEvent& event);

    std::vector<std::string> lines_;
    MenuPresenter presenter_;
};

class COutputWnd : public wxPanel {
public:
    explicit COutputWnd(wxWindow* parent);
    // Adds the line as the last one and scrolls it into view.
    void AddLine(const std::string& text) { list_->AddLine(text); }
    OutputList& List() { return *list_; }

private:
    OutputList* list_;
};

}  // namespace qz::gui
