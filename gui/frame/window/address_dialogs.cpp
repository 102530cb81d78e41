/*
 * Builds the two modal address dialogs from shared parts: hex rows, an OK and Cancel row, and an
 * OK button tied to a check. Each constructor lays out the controls and binds OK; Submit then
 * parses the text and writes through the caller's references. Those variables must outlive the
 * dialog, and Cancel leaves them untouched.
 */
#include "gui/frame/window/address_dialogs.h"

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/core/typed_numbers.h"
#include "gui/frame/window/key_filter.h"
#include "gui/frame/window/message_box.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

// Eight hex digits are exactly 32 bits, the width of the addresses.
constexpr int kAddressDigits = 8;

wxTextCtrl* AddHexRow(wxDialog& dialog, wxSizer& rows, const char* label, int id, const wxString& text) {
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(&dialog, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
    auto* edit = new wxTextCtrl(&dialog, id, text);
    edit->SetMaxLength(kAddressDigits);
    FilterTypedKeys(*edit, TypedKind::Hex);
    row->Add(edit, 1);
    rows.Add(row, 0, wxEXPAND | wxALL, 6);
    return edit;
}

// Call it after the last AddHexRow: the dialog takes over the sizer here and is sized to the rows
// present at that moment.
void Finish(wxDialog& dialog, wxSizer& rows) {
    rows.Add(dialog.CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    dialog.SetSizerAndFit(&rows);
}

std::string Text(const wxTextCtrl& edit) {
    return edit.GetValue().utf8_string();
}

}  // namespace

void EndOnSubmit(wxDialog& dialog, const std::function<bool()>& submit) {
    // The event is not skipped, so the toolkit's own OK handling, which would close the dialog,
    // does not run after a refused check.
    dialog.Bind(
        wxEVT_BUTTON,
        [&dialog, submit](wxCommandEvent&) {
            if (submit())
                dialog.EndModal(wxID_OK);
        },
        wxID_OK);
}

CAddressDlg::CAddressDlg(wxWindow* parent, uint32_t& address)
    : wxDialog(parent, wxID_ANY, "Enter Programming Address"), address_(address) {
    auto* rows = new wxBoxSizer(wxVERTICAL);
    start_ = AddHexRow(*this, *rows, "Starting Address: 0x", kIdStartEdit, "8000000");
    Finish(*this, *rows);
    FocusWhenShown(*start_);
    EndOnSubmit(*this, [this] { return Submit(); });
}

bool CAddressDlg::Submit() {
    const std::string text = Text(*start_);
    if (text.empty()) {
        // The address stays as the caller had it; the dialog still ends with OK.
        ShowMessageBox(this, "Please input a valid bin file starting address!", wxOK);
        return true;
    }
    // Every 32-bit address can be typed; the two low bits are cleared (word alignment).
    const uint32_t address = HexTextToUint32(text) & ~uint32_t{3};
    // Without a connected target there is no memory map to check against, and any address is
    // accepted.
    if (TargetConnectState != 0 && CurrentTarget) {
        const QZ32MCU& target = *CurrentTarget;
        const bool inChip = target.FlashBase <= address && address <= target.SRAMEnd;
        const bool inWindow =
            target.ExtraAddressWindow != 0 && target.ExtraAddressStart <= address && address < target.SRAMEnd;
        if (!inChip && !inWindow) {
            ShowMessageBox(this, "Please input a valid address!", wxOK);
            return false;
        }
    }
    // The aligned value is the one checked and stored: typing 8000003 gives 0x08000000.
    address_ = address;
    return true;
}

CSetAddressRangeDlg::CSetAddressRangeDlg(wxWindow* parent, uint32_t& start, uint32_t& end)
    : wxDialog(parent, wxID_ANY, "Set Address Range"), startAddress_(start), endAddress_(end) {
    auto* rows = new wxBoxSizer(wxVERTICAL);
    start_ = AddHexRow(*this, *rows, "Starting Address: 0x", kIdStartEdit, "8000000");
    // The last flash address: the default range is the whole flash.
    const uint32_t flashEnd = CurrentTarget ? CurrentTarget->FlashEnd : 0;
    // With no current target this shows 0, below the default start 8000000, so OK refuses until
    // one of the two is edited.
    end_ = AddHexRow(*this, *rows, "Ending Address: 0x", kIdEndEdit, wxString::Format("%X", flashEnd));
    Finish(*this, *rows);
    FocusWhenShown(*start_);
    EndOnSubmit(*this, [this] { return Submit(); });
}

bool CSetAddressRangeDlg::Submit() {
    // Work on copies, so a refused range leaves the caller's values alone. An empty field brings
    // up a message but keeps the caller's value, which still takes part in the order check if it
    // is the start.
    uint32_t start = startAddress_;
    uint32_t end = endAddress_;
    const std::string startText = Text(*start_);
    if (startText.empty())
        ShowMessageBox(this, "Please input starting address!", wxOK);
    else
        start = static_cast<uint32_t>(HexTextToInt32(startText));
    const std::string endText = Text(*end_);
    if (endText.empty()) {
        ShowMessageBox(this, "Please input ending address!", wxOK);
    } else {
        end = static_cast<uint32_t>(HexTextToInt32(endText));
        // Equal ends pass, since the range is inclusive: 8000000 to 8000000 is one address.
        if (end < start) {
            // A range that ends before it starts reads nothing: the user corrects it.
            ShowMessageBox(this, "Please input ending address!", wxOK);
            return false;
        }
    }
    startAddress_ = start;
    endAddress_ = end;
    return true;
}

}  // namespace qz::gui
