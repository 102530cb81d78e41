// The two address dialogs: the load address of a BIN file (CAddressDlg) and the range of Read
// Range (CSetAddressRangeDlg). Both take hexadecimal digits only.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <functional>

class wxTextCtrl;

namespace qz::gui {

inline constexpr int kIdStartEdit = 1004;
inline constexpr int kIdEndEdit = 1005;

class CAddressDlg : public wxDialog {
public:
    CAddressDlg(wxWindow* parent, uint32_t& address);
    // OK's checks; true when the dialog ends with OK (false: a box said why and it stays open).
    bool Submit();
    wxTextCtrl& StartEdit() { return *start_; }

private:
    uint32_t& address_;
    wxTextCtrl* start_ = nullptr;
};

class CSetAddressRangeDlg : public wxDialog {
public:
    // `start` and `end` inclusive.
    CSetAddressRangeDlg(wxWindow* parent, uint32_t& start, uint32_t& end);
    bool Submit();
    wxTextCtrl& StartEdit() { return *start_; }
    wxTextCtrl& EndEdit() { return *end_; }

private:
    uint32_t& startAddress_;
    uint32_t& endAddress_;
    wxTextCtrl* start_ = nullptr;
    wxTextCtrl* end_ = nullptr;
};

// Runs OK's checks on the OK button: the dialog ends only when `submit` says so.
void EndOnSubmit(wxDialog& dialog, const std::function<bool()>& submit);

}  // namespace qz::gui
