/*
 * Keeps a window and the option tree model in step. Mouse, wheel, scroll and key handlers change
 * the model first; Forwarded then calls Sync, which updates the scroll bar, places the editor and
 * requests a repaint, and after that runs the owner's callback. Selection, scroll position and
 * column width live in the model, while the window holds screen state such as the item being
 * edited and the position of a divider drag. Painted value text and the live editors take their
 * place from ValueRect. Typed text goes to the model as it changes and is committed by Enter or by
 * focus moving within the tree.
 */
#include "gui/optionbytes/window/option_tree_ctrl.h"

#include <wx/control.h>
#include <wx/dcbuffer.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/textctrl.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace qz::gui {

using qz::optionbytes::HitArea;
using qz::optionbytes::ItemKind;
using qz::optionbytes::kAttributeValueWidth;
using qz::optionbytes::kGutterWidth;
using qz::optionbytes::kIndentPerLevel;
using qz::optionbytes::kRowHeight;
using qz::optionbytes::OptionTreeItem;
using qz::optionbytes::TreeKey;

namespace {

constexpr int kMargin = 2;
constexpr int kLabelTextOffset = 17;
constexpr int kValueGap = 5;
constexpr int kAttributeGap = 5;
// The expand box is measured from the row's indent and top. Its odd size of 9 leaves one middle
// pixel, at offset 4, for the strokes of the plus and minus.
constexpr int kExpandBoxLeft = 2;
constexpr int kExpandBoxTop = 5;
constexpr int kExpandBoxSize = 9;
constexpr int kCheckFrameTop = 3;
constexpr int kCheckFrameSize = 14;
constexpr int kDragBarWidth = 4;
// Pixels moved by one scroll bar line step. The mouse wheel does not use it: OnWheel hands whole
// notches to the model.
constexpr int kWheelLine = 84;
// The check window's frame, in its own coordinates.
const wxRect kCheckWindowFrame(1, 4, 14, 14);
const wxColour kDisabledItemColour(0xCA, 0xCA, 0xCA);

// Looked up at each call and not cached, so a repaint after a theme change picks up the new
// colours.
wxColour Sys(wxSystemColour colour) {
    return wxSystemSettings::GetColour(colour);
}

// A COLORREF (0x00BBGGRR) as a colour.
wxColour FromColorRef(uint32_t value) {
    // Red sits in the lowest byte: 0x00112233 gives red 0x33, green 0x22 and blue 0x11.
    return wxColour(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF);
}

// The model's strings are UTF-8. Bytes that are not valid UTF-8 convert to an empty string, which
// DrawClipped then skips.
wxString Text(const std::string& text) {
    return wxString::FromUTF8(text);
}

// One line of text, vertically centred in `rect`, cut with "..." when it does not fit.
void DrawClipped(wxDC& dc, const wxString& text, const wxRect& rect, int left) {
    if (rect.width <= 0 || text.find_first_not_of(' ') == wxString::npos) {
        return;
    }
    // GetRight() is the last pixel inside the rectangle, so 1 is added to get the edge. A
    // rectangle at x 10 with width 50 and `left` 13 leaves 10 + 50 - 13 = 47 pixels for the text.
    const int width = rect.GetRight() + 1 - left;
    if (width <= 0) {
        return;
    }
    // Measured with the font now selected in `dc`, so callers set the font before they call.
    const wxString shown = wxControl::Ellipsize(text, dc, wxELLIPSIZE_END, width);
    // Ellipsizing limits the width alone; the clip also holds back glyphs taller than the row, for
    // which the centring below gives a negative offset.
    wxDCClipper clip(dc, rect);
    const wxSize extent = dc.GetTextExtent(shown);
    dc.DrawText(shown, left, rect.y + (rect.height - extent.y) / 2);
}

}  // namespace

// The check box's editor: a small window over the value column; a button-up inside its frame
// toggles the item.
class OptionCheckWindow : public wxWindow {
public:
    explicit OptionCheckWindow(OptionTreeCtrl& owner)
        : wxWindow(&owner, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxBORDER_NONE | wxWANTS_CHARS) {
        // wxAutoBufferedPaintDC in OnPaint requires this background style, which also stops a
        // separate erase before painting.
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &OptionCheckWindow::OnPaint, this);
        Bind(wxEVT_LEFT_UP, [this](wxMouseEvent& event) {
            if (kCheckWindowFrame.Contains(event.GetPosition()) && clicked_) {
                clicked_();
            }
        });
        // A child window is created visible; it has to stay out of sight until PlaceEditors gives
        // it an item and a position.
        Hide();
    }

    // Keeps the pointer, not a copy, so the box shows the item's state at the moment it is drawn.
    // The item must stay alive while this window can be painted.
    void SetItem(const OptionTreeItem* item, bool treeEnabled) {
        item_ = item;
        treeEnabled_ = treeEnabled;
        Refresh();
    }
    void SetClicked(std::function<void()> clicked) { clicked_ = std::move(clicked); }

private:
    void OnPaint(wxPaintEvent&) {
        wxAutoBufferedPaintDC dc(this);
        // The background follows the state of the whole tree, while the box itself is greyed by
        // the state of its item.
        dc.SetBackground(wxBrush(Sys(treeEnabled_ ? wxSYS_COLOUR_WINDOW : wxSYS_COLOUR_BTNFACE)));
        dc.Clear();
        int flags = 0;
        if (item_ && item_->Checked()) {
            flags |= wxCONTROL_CHECKED;
        }
        // With no item set, the box is drawn unchecked and disabled.
        if (!item_ || !item_->Enabled()) {
            flags |= wxCONTROL_DISABLED;
        }
        wxRendererNative::Get().DrawCheckBox(this, dc, kCheckWindowFrame, flags);
    }

    const OptionTreeItem* item_ = nullptr;
    bool treeEnabled_ = true;
    std::function<void()> clicked_;
};

// wxWANTS_CHARS brings Tab, Enter and the arrows to OnKeyDown instead of the dialog's own
// navigation, and wxALWAYS_SHOW_SB asks for a permanent scroll bar, so the client width need not
// change as rows open and close. Both editors are children of this window, which destroys them
// with itself.
OptionTreeCtrl::OptionTreeCtrl(wxWindow* parent, wxWindowID id, qz::optionbytes::OptionTree& tree,
                               const wxPoint& pos, const wxSize& size, uint32_t options)
    : wxWindow(parent, id, pos, size,
               wxVSCROLL | wxALWAYS_SHOW_SB | wxBORDER_SUNKEN | wxWANTS_CHARS | wxCLIP_CHILDREN),
      tree_(tree),
      options_(options) {
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetFont(wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT));
    check_ = new OptionCheckWindow(*this);
    check_->SetClicked([this] { OnCheckClicked(); });
    // Without wxTE_PROCESS_ENTER the edit sends no wxEVT_TEXT_ENTER, and OnEditEnter would not
    // run.
    edit_ = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                           wxTE_PROCESS_ENTER | wxBORDER_SIMPLE);
    edit_->Hide();

    Bind(wxEVT_PAINT, &OptionTreeCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &OptionTreeCtrl::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &OptionTreeCtrl::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &OptionTreeCtrl::OnLeftUp, this);
    Bind(wxEVT_MOTION, &OptionTreeCtrl::OnMotion, this);
    Bind(wxEVT_LEFT_DCLICK, &OptionTreeCtrl::OnDoubleClick, this);
    Bind(wxEVT_MOUSEWHEEL, &OptionTreeCtrl::OnWheel, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &OptionTreeCtrl::OnCaptureLost, this);
    // All the scroll events share one handler, which tells them apart by event type.
    Bind(wxEVT_SCROLLWIN_TOP, &OptionTreeCtrl::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_BOTTOM, &OptionTreeCtrl::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEUP, &OptionTreeCtrl::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_LINEDOWN, &OptionTreeCtrl::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEUP, &OptionTreeCtrl::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_PAGEDOWN, &OptionTreeCtrl::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBTRACK, &OptionTreeCtrl::OnScroll, this);
    Bind(wxEVT_SCROLLWIN_THUMBRELEASE, &OptionTreeCtrl::OnScroll, this);
    Bind(wxEVT_KEY_DOWN, &OptionTreeCtrl::OnKeyDown, this);
    // Bound on the edit itself because key and focus events, unlike command events, do not travel
    // up to the parent window.
    edit_->Bind(wxEVT_CHAR, &OptionTreeCtrl::OnEditChar, this);
    edit_->Bind(wxEVT_TEXT, &OptionTreeCtrl::OnEditText, this);
    edit_->Bind(wxEVT_TEXT_ENTER, &OptionTreeCtrl::OnEditEnter, this);
    edit_->Bind(wxEVT_KILL_FOCUS, &OptionTreeCtrl::OnEditKillFocus, this);

    // The model needs the client size before UpdateScrollBar passes it a scroll position and reads
    // the result.
    const wxSize client = GetClientSize();
    tree_.SetClientSize(client.x, client.y);
    UpdateScrollBar();
}

OptionTreeCtrl::~OptionTreeCtrl() {
    // The editors go first: their focus events must not reach a half-destroyed control.
    edit_->Unbind(wxEVT_KILL_FOCUS, &OptionTreeCtrl::OnEditKillFocus, this);
    // wxWidgets treats destroying a window that still holds the mouse capture as an error, which
    // could happen if the control goes away during a divider drag.
    if (HasCapture()) {
        ReleaseMouse();
    }
}

wxWindow& OptionTreeCtrl::CheckWindow() {
    return *check_;
}

wxTextCtrl& OptionTreeCtrl::EditWindow() {
    return *edit_;
}

// Position among the model's visible rows, counting those scrolled out of view, or -1 for an item
// not in that list, null included. Each call searches the list from the start.
int32_t OptionTreeCtrl::RowIndex(const OptionTreeItem* item) const {
    const std::vector<OptionTreeItem*> rows = tree_.VisibleItems();
    const auto at = std::find(rows.begin(), rows.end(), item);
    return at == rows.end() ? -1 : int32_t(at - rows.begin());
}

wxRect OptionTreeCtrl::RowRect(const OptionTreeItem* item) const {
    const int32_t row = RowIndex(item);
    if (row < 0) {
        return {};
    }
    // The row may lie above or below the client area: row 0 scrolled by 10 pixels has y = -10. The
    // result is empty just for items without a row.
    return wxRect(0, row * kRowHeight - tree_.ScrollPosition(), GetClientSize().x, kRowHeight);
}

wxRect OptionTreeCtrl::ValueRect(const OptionTreeItem* item) const {
    const wxRect row = RowRect(item);
    // RowRect returns an empty rectangle for null, so the test on the left must come first to keep
    // `item` from being dereferenced. Top-level rows have no value column.
    if (row.IsEmpty() || item->IsTopLevel()) {
        return {};
    }
    // With a column width of 100 and a client width of 300, the value runs from 105 to 298, 193
    // pixels wide. An item with attribute text gets the fixed width instead, leaving the rest of
    // the row to the attribute.
    const int left = tree_.ColumnWidth() + kValueGap;
    int right = GetClientSize().x - kMargin;
    if (!item->AttributeText().empty()) {
        right = left + kAttributeValueWidth;
    }
    // A divider close to the right edge would give a negative width; it becomes 0.
    return wxRect(left, row.y + 1, std::max(right - left, 0), kRowHeight - 1);
}

// Paints from back to front: background, gutter, rows, gutter line, drag bar. Later layers cover
// earlier ones, so the order matters.
void OptionTreeCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    const wxSize client = GetClientSize();
    const bool enabled = IsEnabled();
    const wxColour face = Sys(wxSYS_COLOUR_BTNFACE);
    const wxColour window = Sys(wxSYS_COLOUR_WINDOW);
    const wxColour shadow = Sys(wxSYS_COLOUR_BTNSHADOW);
    const wxColour grey = Sys(wxSYS_COLOUR_GRAYTEXT);
    const wxColour windowOrFace = enabled ? window : face;

    dc.SetBackground(wxBrush(face));
    dc.Clear();
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(windowOrFace));
    // The field is inset by kMargin, which leaves a frame of the face colour around it.
    dc.DrawRectangle(kMargin, kMargin, client.x - 2 * kMargin, client.y - 2 * kMargin);
    dc.SetBrush(wxBrush((options_ & kTreeOptionGutterFace) ? face : windowOrFace));
    dc.DrawRectangle(0, 0, kGutterWidth, client.y);

    const wxFont normal = GetFont();
    const wxFont bold = normal.Bold();
    const int divider = tree_.ColumnWidth();
    const std::vector<OptionTreeItem*> rows = tree_.VisibleItems();
    for (size_t i = 0; i < rows.size(); ++i) {
        const OptionTreeItem& item = *rows[i];
        const int top = int(i) * kRowHeight - tree_.ScrollPosition();
        // Rows wholly outside the client area are skipped, while partly visible ones are painted.
        // At a client height of 100, a row with top 100 is out and one with top 99 still shows a
        // pixel.
        if (top >= client.y || top + kRowHeight <= 0) {
            continue;
        }
        const int x = kIndentPerLevel * item.Depth();
        // The item's own state picks the row background; the state of the whole control picks the
        // text colour.
        const wxColour labelBack = item.Enabled() ? window : kDisabledItemColour;
        const wxColour textColour = enabled ? Sys(wxSYS_COLOUR_BTNTEXT) : grey;
        if (item.IsTopLevel()) {
            const wxColour back =
                (options_ & kTreeOptionTopLevelColour) ? FromColorRef(item.TopLevelColour()) : windowOrFace;
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(back));
            dc.DrawRectangle(0, top, client.x, kRowHeight);
            dc.SetPen(wxPen(shadow));
            dc.DrawLine(0, top, client.x, top);
            dc.SetFont(bold);
            // Starts where the text starts, so the selection highlight leaves the indent and the
            // expand box uncovered.
            const wxRect label(x + kLabelTextOffset, top, client.x - x - kLabelTextOffset, kRowHeight);
            if (item.Selected()) {
                dc.SetPen(*wxTRANSPARENT_PEN);
                dc.SetBrush(wxBrush(Sys(wxSYS_COLOUR_HIGHLIGHT)));
                dc.DrawRectangle(label);
                dc.SetTextForeground(Sys(wxSYS_COLOUR_HIGHLIGHTTEXT));
            } else {
                dc.SetTextForeground(textColour);
            }
            DrawClipped(dc, Text(item.Label()), label, label.x);
        } else {
            // Ends at the divider, so a selected child row is highlighted in its label column and
            // not across the value. The width is held at 0 when a deep indent passes the divider.
            const wxRect labelArea(x + kGutterWidth, top, std::max(divider - x - kGutterWidth, 0),
                                   kRowHeight);
            const bool selected = item.Selected();
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(selected ? Sys(wxSYS_COLOUR_HIGHLIGHT) : labelBack));
            dc.DrawRectangle(labelArea);
            dc.SetFont(normal);
            dc.SetTextForeground(selected ? Sys(wxSYS_COLOUR_HIGHLIGHTTEXT) : textColour);
            DrawClipped(dc, Text(item.Label()), labelArea, x + kLabelTextOffset);

            const wxRect valueArea(divider + kValueGap, top, std::max(client.x - divider - kValueGap, 0),
                                   kRowHeight);
            dc.SetPen(*wxTRANSPARENT_PEN);
            dc.SetBrush(wxBrush(item.Enabled() ? window : kDisabledItemColour));
            dc.DrawRectangle(valueArea);
            dc.SetPen(wxPen(shadow));
            dc.DrawLine(divider, top, divider, top + kRowHeight);

            const wxRect value = ValueRect(&item);
            if (!item.AttributeText().empty()) {
                // Separates value from attribute. It uses the pen set for the divider above, so no
                // pen change may come between them.
                dc.DrawLine(value.GetRight() + 1, top, value.GetRight() + 1, top + kRowHeight);
                const wxRect attribute(value.GetRight() + 1 + kAttributeGap, top,
                                       std::max(client.x - value.GetRight() - 1 - kAttributeGap, 0),
                                       kRowHeight);
                dc.SetTextForeground(textColour);
                DrawClipped(dc, Text(item.AttributeText()), attribute, attribute.x);
            }
            // An item whose editor window is shown is not painted: the window shows.
            const bool editorUp = edited_ == &item;
            // Items of other kinds get no value drawn here.
            if (item.Kind() == ItemKind::CheckBox && !editorUp) {
                const wxRect frame(value.x, top + kCheckFrameTop, kCheckFrameSize, kCheckFrameSize);
                int flags = wxCONTROL_FLAT;
                if (item.Checked()) {
                    flags |= wxCONTROL_CHECKED;
                }
                if (!enabled || !item.Enabled()) {
                    flags |= wxCONTROL_DISABLED;
                }
                wxRendererNative::Get().DrawCheckBox(this, dc, frame, flags);
            } else if ((item.Kind() == ItemKind::Static || item.Kind() == ItemKind::Edit) && !editorUp) {
                dc.SetTextForeground(item.ReadOnly() || !enabled ? grey : Sys(wxSYS_COLOUR_BTNTEXT));
                DrawClipped(dc, Text(item.Text()), value, value.x);
            }
        }
        if (!item.Children().empty()) {
            const wxRect box(x + kExpandBoxLeft, top + kExpandBoxTop, kExpandBoxSize, kExpandBoxSize);
            dc.SetPen(wxPen(shadow));
            // A top-level row may have its own colour, so its box is left unfilled to let that
            // show through.
            dc.SetBrush(item.IsTopLevel() ? *wxTRANSPARENT_BRUSH : wxBrush(window));
            dc.DrawRectangle(box);
            dc.SetPen(wxPen(Sys(wxSYS_COLOUR_BTNTEXT)));
            const int midY = box.y + box.height / 2;
            const int midX = box.x + box.width / 2;
            // DrawLine leaves out its end point: for a box at x 0 the stroke runs from 2 towards 7
            // and covers pixels 2 to 6, centred on 4.
            dc.DrawLine(box.x + 2, midY, box.GetRight() - 1, midY);
            // The vertical stroke turns the minus of an open item into the plus of a collapsed
            // one.
            if (!item.Expanded()) {
                dc.DrawLine(midX, box.y + 2, midX, box.GetBottom() - 1);
            }
        }
        dc.SetPen(wxPen(shadow));
        dc.DrawLine(0, top + kRowHeight - 1, client.x, top + kRowHeight - 1);
    }
    dc.SetPen(wxPen(shadow));
    // Drawn after the rows, whose fills would otherwise cover it.
    dc.DrawLine(kGutterWidth, 0, kGutterWidth, client.y);
    // -1 means no drag is under way. The bar is centred on the pointer: at 200 it covers 198 to
    // 201.
    if (dragX_ >= 0) {
        dc.SetPen(*wxTRANSPARENT_PEN);
        dc.SetBrush(wxBrush(Sys(wxSYS_COLOUR_BTNTEXT), wxBRUSHSTYLE_CROSSDIAG_HATCH));
        dc.DrawRectangle(dragX_ - kDragBarWidth / 2, 0, kDragBarWidth, client.y);
    }
}

void OptionTreeCtrl::OnSize(wxSizeEvent& event) {
    const wxSize client = GetClientSize();
    // The model must know the new size before Sync reads positions from it.
    tree_.SetClientSize(client.x, client.y);
    Sync();
    event.Skip();
}

void OptionTreeCtrl::UpdateScrollBar() {
    const wxSize client = GetClientSize();
    // Passing the position back through the setter lets the model settle it for the present size
    // and content before the bar reads it.
    tree_.SetScrollPosition(tree_.ScrollPosition());
    // The units are pixels. The thumb is client height + 1, the same page that OnScroll uses: with
    // 500 pixels of content and a client height of 199, the thumb is 200 and the last position is
    // 300.
    SetScrollbar(wxVERTICAL, tree_.ScrollPosition(), client.y + 1, tree_.ContentHeight());
}

// The scroll position is settled first because PlaceEditors works out its rectangles from it. The
// owner's callback is not run, so the owner can call this from inside that callback without
// looping.
void OptionTreeCtrl::Sync() {
    UpdateScrollBar();
    PlaceEditors();
    Refresh();
}

void OptionTreeCtrl::Forwarded() {
    Sync();
    if (changed_) {
        changed_();
    }
}

// Takes the first visible row whose editor is up, so at most one editor window shows at a time,
// and hides the window that does not fit the item's kind.
void OptionTreeCtrl::PlaceEditors() {
    OptionTreeItem* shown = nullptr;
    for (OptionTreeItem* row : tree_.VisibleItems()) {
        if (row->EditorShown() && (row->Kind() == ItemKind::Edit || row->Kind() == ItemKind::CheckBox)) {
            shown = row;
            break;
        }
    }
    OptionTreeItem* previous = edited_;
    // Updated before any window is hidden, because hiding a focused edit can raise a kill-focus
    // event whose handler reads edited_.
    edited_ = shown;
    // An editor hidden while it has the focus hands it back to the list.
    const bool editorHadFocus = wxWindow::FindFocus() == edit_ || wxWindow::FindFocus() == check_;
    if (!shown || shown->Kind() != ItemKind::Edit) {
        edit_->Hide();
    }
    if (!shown || shown->Kind() != ItemKind::CheckBox) {
        check_->Hide();
    }
    if (!shown) {
        // Focus is taken only from an editor; otherwise a Sync called by the owner would pull it
        // away from some other control.
        if (editorHadFocus) {
            SetFocus();
        }
        return;
    }
    const wxRect value = ValueRect(shown);
    if (shown->Kind() == ItemKind::Edit) {
        edit_->SetSize(value);
        edit_->Enable(shown->Enabled());
        // The text is loaded just when the edit opens or moves to another item. Later syncs, after
        // a scroll for example, only move the window and keep the typed text and the caret.
        if (previous != shown || !edit_->IsShown()) {
            // Setting the text must not read back as typing.
            syncingEdit_ = true;
            edit_->ChangeValue(Text(shown->EditorText()));
            syncingEdit_ = false;
            edit_->Show();
            edit_->SetFocus();
            edit_->SetInsertionPoint(0);
        }
        return;
    }
    check_->SetSize(value);
    // Handed over on each sync, so a toggled or disabled item is redrawn even when the window is
    // already up.
    check_->SetItem(shown, IsEnabled());
    check_->Enable(shown->Enabled());
    if (previous != shown || !check_->IsShown()) {
        check_->Show();
        check_->SetFocus();
    }
}

// True for the tree itself and for its descendants; null gives false.
bool OptionTreeCtrl::InsideTree(const wxWindow* window) const {
    for (const wxWindow* w = window; w; w = w->GetParent()) {
        if (w == this) {
            return true;
        }
    }
    return false;
}

void OptionTreeCtrl::OnLeftDown(wxMouseEvent& event) {
    if (tree_.ReadOnly() || !IsEnabled()) {
        return;
    }
    // Comes before MouseDown: focus leaving the edit for the list lets OnEditKillFocus commit the
    // text while edited_ still names that item.
    SetFocus();
    const wxPoint at = event.GetPosition();
    tree_.MouseDown(at.x, at.y);
    if (tree_.DraggingDivider()) {
        dragX_ = at.x;
        // Keeps motion and button-up events coming when the pointer leaves the window during the
        // drag.
        CaptureMouse();
    }
    Forwarded();
}

void OptionTreeCtrl::OnLeftUp(wxMouseEvent& event) {
    if (!tree_.DraggingDivider()) {
        return;
    }
    dragX_ = -1;
    // ReleaseMouse may be called only while this window holds the capture, which may already have
    // been lost.
    if (HasCapture()) {
        ReleaseMouse();
    }
    tree_.MouseUp(event.GetPosition().x);
    Forwarded();
}

void OptionTreeCtrl::OnMotion(wxMouseEvent& event) {
    const wxPoint at = event.GetPosition();
    // During a drag just the bar follows the pointer; the model gets the final position from
    // OnLeftUp or OnCaptureLost.
    if (tree_.DraggingDivider()) {
        dragX_ = at.x;
        Refresh();
        return;
    }
    const bool onDivider = tree_.HitTest(at.x, at.y).area == HitArea::Divider;
    SetCursor(wxCursor(onDivider ? wxCURSOR_SIZEWE : wxCURSOR_ARROW));
}

void OptionTreeCtrl::OnCaptureLost(wxMouseCaptureLostEvent&) {
    // The drag ends where it stands.
    if (tree_.DraggingDivider()) {
        // Must run before dragX_ is reset, since the event carries no position and -1 would be
        // passed instead. The capture is already gone, so there is nothing to release.
        tree_.MouseUp(dragX_);
    }
    dragX_ = -1;
    Forwarded();
}

// Adds up the same indent, text offset and font that OnPaint uses, so bold top-level labels are
// measured in bold. An 80-pixel label at depth 0 counts as 17 + 80 = 97. Rows scrolled out of view
// count too, and an empty tree gives 0.
int32_t OptionTreeCtrl::WidestVisibleLabel() {
    wxClientDC dc(this);
    int32_t widest = 0;
    for (const OptionTreeItem* row : tree_.VisibleItems()) {
        dc.SetFont(row->IsTopLevel() ? GetFont().Bold() : GetFont());
        const int32_t width =
            kIndentPerLevel * row->Depth() + kLabelTextOffset + dc.GetTextExtent(Text(row->Label())).x;
        widest = std::max(widest, width);
    }
    return widest;
}

void OptionTreeCtrl::OnDoubleClick(wxMouseEvent& event) {
    if (tree_.ReadOnly() || !IsEnabled()) {
        return;
    }
    const wxPoint at = event.GetPosition();
    tree_.DoubleClick(at.x, at.y, WidestVisibleLabel());
    Forwarded();
}

void OptionTreeCtrl::OnWheel(wxMouseEvent& event) {
    // The fallback avoids dividing by zero when the event reports no delta.
    const int delta = event.GetWheelDelta() > 0 ? event.GetWheelDelta() : 120;
    // Integer division keeps whole notches: with a delta of 120, a rotation of -240 gives -2 and
    // one of 60 gives 0, which is ignored.
    const int notches = event.GetWheelRotation() / delta;
    if (notches != 0) {
        tree_.Wheel(notches);
        Forwarded();
    }
}

// Has no read-only check, unlike the click and key handlers, so a read-only tree can still be
// scrolled. Line, page and bottom steps may ask for a position out of range; limits are left to
// the model's setter.
void OptionTreeCtrl::OnScroll(wxScrollWinEvent& event) {
    const int page = GetClientSize().y + 1;
    int32_t position = tree_.ScrollPosition();
    const wxEventType type = event.GetEventType();
    if (type == wxEVT_SCROLLWIN_TOP) {
        position = 0;
    } else if (type == wxEVT_SCROLLWIN_BOTTOM) {
        position = tree_.ContentHeight();
    } else if (type == wxEVT_SCROLLWIN_LINEUP) {
        position -= kWheelLine;
    } else if (type == wxEVT_SCROLLWIN_LINEDOWN) {
        position += kWheelLine;
    } else if (type == wxEVT_SCROLLWIN_PAGEUP) {
        position -= page;
    } else if (type == wxEVT_SCROLLWIN_PAGEDOWN) {
        position += page;
    } else {
        position = event.GetPosition();
    }
    tree_.SetScrollPosition(position);
    Forwarded();
}

void OptionTreeCtrl::OnKeyDown(wxKeyEvent& event) {
    if (tree_.ReadOnly() || !IsEnabled()) {
        event.Skip();
        return;
    }
    TreeKey key;
    switch (event.GetKeyCode()) {
        case WXK_TAB:
            key = event.ShiftDown() ? TreeKey::ShiftTab : TreeKey::Tab;
            break;
        case WXK_RETURN:
        case WXK_NUMPAD_ENTER:
            key = TreeKey::Enter;
            break;
        case WXK_HOME:
            key = TreeKey::Home;
            break;
        case WXK_END:
            key = TreeKey::End;
            break;
        case WXK_LEFT:
            key = TreeKey::Left;
            break;
        case WXK_RIGHT:
            key = TreeKey::Right;
            break;
        case WXK_UP:
            key = TreeKey::Up;
            break;
        case WXK_DOWN:
            key = TreeKey::Down;
            break;
        default:
            // Keys without a meaning here are skipped, so that wxWidgets goes on processing them.
            event.Skip();
            return;
    }
    // False means the tree had no use for the key, so it is offered to the dialog and no sync or
    // callback follows.
    if (!tree_.KeyDown(key)) {
        LeaveKeyToDialog(key);
        return;
    }
    Forwarded();
}

void OptionTreeCtrl::LeaveKeyToDialog(TreeKey key) {
    if (key == TreeKey::Tab || key == TreeKey::ShiftTab) {
        // wxWANTS_CHARS keeps Tab from the dialog's own navigation, so the move has to be started
        // by hand.
        Navigate(key == TreeKey::Tab ? wxNavigationKeyEvent::IsForward : wxNavigationKeyEvent::IsBackward);
        return;
    }
    if (key != TreeKey::Enter) {
        return;
    }
    // Enter that edits nothing presses the dialog's default button, as it does anywhere else.
    auto* window = dynamic_cast<wxTopLevelWindow*>(wxGetTopLevelParent(this));
    wxWindow* button = window != nullptr ? window->GetDefaultItem() : nullptr;
    if (button == nullptr || !button->IsEnabled()) {
        return;
    }
    // The click is processed at once, before the call returns, and its handler may close the
    // dialog; no member is touched after it.
    wxCommandEvent click(wxEVT_BUTTON, button->GetId());
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
}

// Filters typing before the edit sees it: a character reaches the text only if the event is
// skipped, so one that TypeChar refuses is dropped.
void OptionTreeCtrl::OnEditChar(wxKeyEvent& event) {
    OptionTreeItem* item = edited_;
    const int code = event.GetKeyCode();
    // Caret movement, deletion and the clipboard keys edit the text; the commit checks it.
    const bool editingKey =
        code == WXK_LEFT || code == WXK_RIGHT || code == WXK_HOME || code == WXK_END || code == WXK_DELETE ||
        code == WXK_RETURN || code == WXK_NUMPAD_ENTER ||
        (event.ControlDown() && (code == 'A' - '@' || code == 'C' - '@' || code == 'V' - '@' ||
                                 code == 'X' - '@' || code == 'Z' - '@'));
    // Control combinations arrive as codes 1 to 26: Ctrl+A is 'A' - '@' = 65 - 64 = 1. Backspace
    // is not among the exempt keys, so it goes through TypeChar.
    if (!item || item->Kind() != ItemKind::Edit || editingKey) {
        event.Skip();
        return;
    }
    const wxChar32 ch = event.GetUnicodeKey() != WXK_NONE ? wxChar32(event.GetUnicodeKey()) : wxChar32(code);
    long from = 0;
    long to = 0;
    edit_->GetSelection(&from, &to);
    // Tells the model that the character will replace the whole text. For "1234" a selection from
    // 0 to 4 counts, one from 1 to 4 does not, and empty text never does.
    const bool wholeSelected = from == 0 && to > 0 && to == edit_->GetLastPosition();
    if (tree_.TypeChar(item, char32_t(ch), wholeSelected)) {
        // The window inserts it where the caret is; its text is read back.
        event.Skip();
    }
}

void OptionTreeCtrl::OnEditText(wxCommandEvent&) {
    // Runs after the edit has changed, so the model follows each keystroke. Forwarded is not
    // called: the edit already shows the text, and the owner's callback waits for the commit.
    if (!syncingEdit_ && edited_ && edited_->Kind() == ItemKind::Edit) {
        tree_.SetEditorText(edited_, std::string(edit_->GetValue().utf8_str()));
    }
}

void OptionTreeCtrl::OnEditEnter(wxCommandEvent&) {
    if (edited_) {
        // The model decides whether the editor stays open; the sync in Forwarded then shows or
        // hides the window to match.
        tree_.CommitEdit(edited_);
        Forwarded();
    }
}

void OptionTreeCtrl::OnEditKillFocus(wxFocusEvent& event) {
    // The native edit needs the event for its own focus handling.
    event.Skip();
    // Focus moving to another window of the tree commits; to a window outside (a dialog button)
    // it commits nothing.
    if (edited_ && edited_->Kind() == ItemKind::Edit && event.GetWindow() && event.GetWindow() != edit_ &&
        InsideTree(event.GetWindow())) {
        tree_.CommitEdit(edited_);
        // Postponed until the focus change is over, because the sync may hide the edit and set the
        // focus itself.
        CallAfter([this] { Forwarded(); });
    }
}

void OptionTreeCtrl::OnCheckClicked() {
    // The click reaches the model through edited_, so it is ignored unless a check box item is
    // being edited.
    if (edited_ && edited_->Kind() == ItemKind::CheckBox) {
        tree_.ToggleCheckWindow(edited_);
        Forwarded();
    }
}

}  // namespace qz::gui
