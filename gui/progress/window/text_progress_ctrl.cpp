/*
 * Turns a position within a range into a bar width in pixels and a percentage, and paints both
 * through a buffer. SetPos and SetLabel store a value and, if the picture has to change, repaint
 * before they return. OnPaint works everything out again from the stored members, so it is right
 * for repaints the system asks for too. lastBarWidth_ ties the two sides together: it is the width
 * SetPos last painted for, and -1 means that no width is known.
 */
#include "gui/progress/window/text_progress_ctrl.h"

#include <wx/dcbuffer.h>
#include <wx/settings.h>

#include <cstdio>

namespace qz::gui {

CTextProgressCtrl::CTextProgressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxControl(parent, id, pos, size, wxBORDER_SIMPLE | wxFULL_REPAINT_ON_RESIZE),
      barColour_(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
      backColour_(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)),
      textColour_(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT)),
      textOnBarColour_(wxSystemSettings::GetColour(wxSYS_COLOUR_WINDOW)) {
    // Painted whole into a buffer: no background erase.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &CTextProgressCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &CTextProgressCtrl::OnSize, this);
}

wxSize CTextProgressCtrl::DoGetBestSize() const {
    return FromDIP(wxSize(300, 22));
}

void CTextProgressCtrl::SetRange(int32_t min, int32_t max) {
    min_ = min;
    max_ = max;
    // Forgets the painted width, so the next SetPos to a position within the range repaints; the
    // new range draws nothing by itself.
    lastBarWidth_ = -1;
}

int32_t CTextProgressCtrl::BarWidth(int32_t clientWidth) const {
    // An empty or reversed range has no bar, and the test keeps the division below from a zero
    // divisor.
    if (max_ <= min_)
        return 0;
    // The position is not clamped, so it has to lie within the range. Position 50 of 0..100 on 300
    // pixels gives 150.
    const double fraction = static_cast<double>(pos_ - min_) / static_cast<double>(max_ - min_);
    return static_cast<int32_t>(fraction * clientWidth);
}

int32_t CTextProgressCtrl::SetPos(int32_t pos) {
    const int32_t previous = pos_;
    pos_ = pos;
    const int32_t width = BarWidth(GetClientSize().x);
    if (width != lastBarWidth_) {
        lastBarWidth_ = width;
        RedrawNow();
    }
    return previous;
}

void CTextProgressCtrl::RedrawNow() {
    // Refresh only marks the control as dirty; Update paints it now, without waiting for the event
    // loop.
    Refresh(false);
    Update();
}

void CTextProgressCtrl::SetLabel(const wxString& label) {
    const std::string text(label.utf8_str());
    // An empty label keeps the previous prefix, and an unchanged one costs no repaint.
    if (!text.empty() && text != prefixText_) {
        prefixText_ = text;
        RedrawNow();
    }
    wxControl::SetLabel(label);
}

wxString CTextProgressCtrl::GetLabel() const {
    return wxString::FromUTF8(prefixText_);
}

std::string CTextProgressCtrl::BarText() const {
    if (max_ <= min_)
        return {};
    const double fraction = static_cast<double>(pos_ - min_) / static_cast<double>(max_ - min_);
    char percent[32];
    // The cast cuts the fraction off: position 2 of 0..3 shows 66%.
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(fraction * 100.0));
    return prefixText_ + percent;
}

void CTextProgressCtrl::OnPaint(wxPaintEvent&) {
    wxAutoBufferedPaintDC dc(this);
    ++paintCount_;
    const wxSize client = GetClientSize();
    if (max_ <= min_) {
        dc.SetBackground(wxBrush(backColour_));
        dc.Clear();
        return;
    }
    const int32_t filled = BarWidth(client.x);
    const wxRect bar(0, 0, filled, client.y);
    const wxRect rest(filled, 0, client.x - filled, client.y);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(wxBrush(barColour_));
    dc.DrawRectangle(bar);
    dc.SetBrush(wxBrush(backColour_));
    dc.DrawRectangle(rest);
    if (!showPercent_)
        return;
    drawnText_ = BarText();
    const wxString text = wxString::FromUTF8(drawnText_);
    dc.SetFont(GetFont());
    dc.SetBackgroundMode(wxBRUSHSTYLE_TRANSPARENT);
    const wxSize extent = dc.GetTextExtent(text);
    // Centred on the whole control and not on the bar, so both passes below put the letters on the
    // same pixels and one crossing the edge is split between the colours.
    const wxPoint at((client.x - extent.x) / 2, (client.y - extent.y) / 2);
    // The same text twice: over the filled part in one colour, over the rest in the other.
    if (bar.width > 0) {
        // The clip ends with this block, so the second pass gets its own region.
        wxDCClipper clip(dc, bar);
        dc.SetTextForeground(textOnBarColour_);
        dc.DrawText(text, at);
    }
    if (rest.width > 0) {
        wxDCClipper clip(dc, rest);
        dc.SetTextForeground(textColour_);
        dc.DrawText(text, at);
    }
}

void CTextProgressCtrl::OnSize(wxSizeEvent& event) {
    event.Skip();
    // The cached width belonged to the old client size.
    lastBarWidth_ = -1;
}

}  // namespace qz::gui
