// CTextProgressCtrl: a progress bar that paints itself: the filled part in the bar colour, the rest
// in the back colour, and its window text followed by the percentage centred on it, in one colour
// over the filled part and another over the rest. It repaints only when the bar's width in pixels
// changes (or its text does), so a caller changing only the colour moves the bar first.
#pragma once

#include <wx/control.h>

#include <cstdint>
#include <string>

namespace qz::gui {

class CTextProgressCtrl : public wxControl {
public:
    CTextProgressCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize);

    void SetBarColour(const wxColour& colour) { barColour_ = colour; }
    const wxColour& BarColour() const { return barColour_; }
    void SetBackColour(const wxColour& colour) { backColour_ = colour; }
    void SetTextColour(const wxColour& colour) { textColour_ = colour; }
    void SetTextOnBarColour(const wxColour& colour) { textOnBarColour_ = colour; }
    void SetRange(int32_t min, int32_t max);
    void SetShowPercent(bool show) { showPercent_ = show; }

    // Stores the position and repaints at once when the bar's pixel width changed; returns the
    // previous position.
    int32_t SetPos(int32_t pos);
    int32_t GetPos() const { return pos_; }

    // The window text is the prefix painted before the percentage.
    void SetLabel(const wxString& label) override;
    wxString GetLabel() const override;

    // The text the last paint drew ("" before the first) and how many paints the control made.
    const std::string& DrawnText() const { return drawnText_; }
    int32_t PaintCount() const { return paintCount_; }
    // The text a paint draws now: prefix + percentage, or the percentage alone.
    std::string BarText() const;

private:
    int32_t BarWidth(int32_t clientWidth) const;
    void RedrawNow();
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    wxSize DoGetBestSize() const override;

    std::string prefixText_;
    int32_t pos_ = 0;
    int32_t max_ = 100;
    int32_t min_ = 0;
    bool showPercent_ = true;
    int32_t lastBarWidth_ = -1;
    wxColour barColour_;
    wxColour backColour_;
    wxColour textColour_;
    wxColour textOnBarColour_;
    std::string drawnText_;
    int32_t paintCount_ = 0;
};

}  // namespace qz::gui
