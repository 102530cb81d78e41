// The option tree as a window: a scrolled list that paints the tree's visible rows (gutter, expand
// boxes, label, value and attribute columns) and forwards mouse, wheel, key and editor events to
// the tree model, with an owner-drawn check window and a single-line edit placed over the value
// column of the item being edited.
#pragma once

#include <wx/window.h>

#include <cstdint>
#include <functional>

#include "gui/optionbytes/option_tree.h"

class wxTextCtrl;

namespace qz::gui {

// Options of the control.
inline constexpr uint32_t kTreeOptionGutterFace = 0x8;       // the left gutter in the button-face colour
inline constexpr uint32_t kTreeOptionTopLevelColour = 0x10;  // top-level rows in their own colour

class OptionCheckWindow;

class OptionTreeCtrl : public wxWindow {
public:
    // The control paints and edits `tree`, which outlives it.
    OptionTreeCtrl(wxWindow* parent, wxWindowID id, qz::optionbytes::OptionTree& tree, const wxPoint& pos,
                   const wxSize& size, uint32_t options);
    ~OptionTreeCtrl() override;

    // Called after every event the control forwarded to the tree, once the rows are repainted.
    void SetChangedHandler(std::function<void()> changed) { changed_ = std::move(changed); }

    // Brings the scroll bar and the editor windows in line with the tree and repaints; after the
    // owner changed the tree itself.
    void Sync();

    // Where an item's row and value column are now, in client coordinates (empty when the row is
    // not visible).
    wxRect RowRect(const qz::optionbytes::OptionTreeItem* item) const;
    wxRect ValueRect(const qz::optionbytes::OptionTreeItem* item) const;
    // The editor windows (shown over the value column of the item being edited).
    wxWindow& CheckWindow();
    wxTextCtrl& EditWindow();
    // The item whose editor window is shown, if any.
    qz::optionbytes::OptionTreeItem* EditedItem() const { return edited_; }

    // The list takes the focus by Tab like any control (its editors are shown only while editing).
    bool AcceptsFocus() const override { return IsShown() && IsEnabled(); }
    bool AcceptsFocusFromKeyboard() const override { return AcceptsFocus(); }

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnDoubleClick(wxMouseEvent& event);
    void OnWheel(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void OnScroll(wxScrollWinEvent& event);
    void OnKeyDown(wxKeyEvent& event);
    void OnEditChar(wxKeyEvent& event);
    void OnEditText(wxCommandEvent& event);
    void OnEditEnter(wxCommandEvent& event);
    void OnEditKillFocus(wxFocusEvent& event);
    void OnCheckClicked();

    void Forwarded();
    // A key the tree left: Tab moves the focus on, Enter presses the default button.
    void LeaveKeyToDialog(qz::optionbytes::TreeKey key);
    void PlaceEditors();
    void UpdateScrollBar();
    bool InsideTree(const wxWindow* window) const;
    int32_t WidestVisibleLabel();
    int32_t RowIndex(const qz::optionbytes::OptionTreeItem* item) const;

    qz::optionbytes::OptionTree& tree_;
    uint32_t options_;
    std::function<void()> changed_;
    OptionCheckWindow* check_ = nullptr;
    wxTextCtrl* edit_ = nullptr;
    qz::optionbytes::OptionTreeItem* edited_ = nullptr;
    bool syncingEdit_ = false;
    int32_t dragX_ = -1;
};

}  // namespace qz::gui
