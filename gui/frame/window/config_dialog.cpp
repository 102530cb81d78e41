/*
 * Shows the programming settings in a dialog and takes the edits back on OK. The constructor
 * builds the controls, fills them from the settings and binds OK to Submit; filling finds the
 * controls by id, so it cannot come before building. Submit checks the limit count, copies the
 * controls into the settings, updates the global connect flag and saves. Controls are not kept as
 * members: ids are the only link between the three steps.
 */
#include "gui/frame/window/config_dialog.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "gui/core/typed_numbers.h"
#include "gui/core/zorvek_settings.h"
#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/key_filter.h"
#include "gui/frame/window/message_box.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

// Flags are stored as 0 or 1. ShowMembers ticks a box for any nonzero value, so a stored 2 comes
// back as 1 after OK.
int32_t Checked(wxCheckBox& box) {
    return box.GetValue() ? 1 : 0;
}

std::string Text(const wxTextCtrl& edit) {
    return edit.GetValue().utf8_string();
}

}  // namespace

CZorvekConfigDlg::CZorvekConfigDlg(wxWindow* parent, ZorvekSettings& settings)
    : wxDialog(parent, wxID_ANY, "Zorvek Configuration"), settings_(settings) {
    Build();
    ShowMembers();
    EndOnSubmit(*this, [this] { return Submit(); });
}

void CZorvekConfigDlg::Build() {
    auto* rows = new wxBoxSizer(wxVERTICAL);
    auto group = [&](const char* title) {
        auto* box = new wxStaticBoxSizer(wxVERTICAL, this, title);
        rows->Add(box, 0, wxEXPAND | wxALL, 4);
        return box;
    };
    // The control's parent is the static box, not the dialog. FindWindow still reaches it, because
    // it searches the children of children too.
    auto check = [&](wxStaticBoxSizer* box, int id, const char* label) {
        box->Add(new wxCheckBox(box->GetStaticBox(), id, label), 0, wxALL, 2);
    };
    // An empty label leaves out the text in front, and a limit of 0 leaves the length open. The
    // field is returned so that the caller can attach a key filter.
    auto edit = [&](wxStaticBoxSizer* box, int id, const wxString& label, int limit) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        if (!label.empty())
            row->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, label), 0,
                     wxALIGN_CENTER_VERTICAL | wxRIGHT, 4);
        auto* text = new wxTextCtrl(box->GetStaticBox(), id, wxEmptyString);
        if (limit > 0)
            text->SetMaxLength(static_cast<unsigned long>(limit));
        row->Add(text, 1);
        box->Add(row, 0, wxEXPAND | wxALL, 2);
        return text;
    };
    // The settings store the position of the chosen item, so the order of the items is part of the
    // stored format.
    auto list = [&](wxStaticBoxSizer* box, int id, const char* label, const wxArrayString& items,
                    long style) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(box->GetStaticBox(), wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                 4);
        row->Add(new wxChoice(box->GetStaticBox(), id, wxDefaultPosition, wxDefaultSize, items, style), 1);
        box->Add(row, 0, wxEXPAND | wxALL, 2);
    };

    auto* offline = group("Offline-Programming Configuration");
    check(offline, kIdOfflineSecure, "Secure After Programming");
    check(offline, kIdLimitFlag, "Program Limit Count");
    // Five digits still allow 99999, so Submit has to test the upper bound itself.
    wxTextCtrl* limit = edit(offline, kIdLimitValue, wxEmptyString, 5);
    FilterTypedKeys(*limit, TypedKind::Decimal);
    // Sorting leaves these two as written: Chip is 0 and Page Erase is 1. With wxCB_SORT a new
    // item would land by its alphabet and could shift the stored numbers.
    list(offline, kIdEraseOption, "Erase Option", wxArrayString{2, std::array{"Chip", "Page Erase"}.data()},
         wxCB_SORT);
    // Not sorted: alphabetical order would put High first, while the stored number 0 has to mean
    // Low.
    list(offline, kIdProgramSpeed, "Program Speed",
         wxArrayString{4, std::array{"Low", "Mid", "High", "Ultra-high"}.data()}, 0);

    auto* online = group("Online-Programming Configuration");
    check(online, kIdOnlineSecure, "Secure After Programming");
    check(online, kIdResetBeforeProgram, "Reset Before Programming");
    check(online, kIdRunAfter, "Run After Programming");
    // The wait time is not filtered.
    edit(online, kIdWaitTime, "Continuous Program Wait Time (s)", 2);

    auto* serial = group("Product SN");
    check(serial, kIdWriteSn, "Write SN");
    auto* snAddress = edit(serial, kIdSnAddress, "SN Address:0x", 8);
    FilterTypedKeys(*snAddress, TypedKind::Hex);
    FilterTypedKeys(*edit(serial, kIdNextSn, wxString::FromUTF8("Next SN\xEF\xBC\x9A"), 0),
                    TypedKind::Decimal);
    FilterTypedKeys(*edit(serial, kIdSnIncrement, "SN Increment:", 0), TypedKind::Decimal);
    check(serial, kIdEraseSn, "Erase Page Before Write SN");

    auto* connect = group("Connect Configuration");
    check(connect, kIdConnectUnderReset, "Connect Under Reset");

    rows->Add(CreateButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 6);
    // Sizes the dialog to its contents, so it comes after the last group and the button row.
    SetSizerAndFit(rows);
    FocusWhenShown(*limit);
}

// The casts in Check, Edit and List are unchecked. The id must belong to a control of that kind
// made by Build; a new setting needs its control there before it is used in ShowMembers or Submit.
wxCheckBox& CZorvekConfigDlg::Check(int id) {
    return *static_cast<wxCheckBox*>(FindWindow(id));
}

wxTextCtrl& CZorvekConfigDlg::Edit(int id) {
    return *static_cast<wxTextCtrl*>(FindWindow(id));
}

wxChoice& CZorvekConfigDlg::List(int id) {
    return *static_cast<wxChoice*>(FindWindow(id));
}

// Uses ChangeValue for the text fields, which, unlike SetValue, sends no text-changed event while
// the dialog is being filled.
void CZorvekConfigDlg::ShowMembers() {
    const ZorvekSettings& s = settings_;
    Check(kIdOfflineSecure).SetValue(s.OfflineReadProtect != 0);
    Check(kIdLimitFlag).SetValue(s.OfflineDownloadLimitFlag != 0);
    Edit(kIdLimitValue).ChangeValue(wxString::Format("%d", s.OfflineDownloadLimitValue));
    List(kIdEraseOption).SetSelection(s.OffLineLoaderEraseOption);
    List(kIdProgramSpeed).SetSelection(s.ProgramSpeed);
    Check(kIdOnlineSecure).SetValue(s.OnlineReadProtect != 0);
    Check(kIdResetBeforeProgram).SetValue(s.InitReset != 0);
    Check(kIdRunAfter).SetValue(s.RunAfterDownload != 0);
    Edit(kIdWaitTime).ChangeValue(wxString::Format("%d", s.WaitTime));
    Check(kIdWriteSn).SetValue(s.ProgramSN != 0);
    // Padded to the eight digits the field allows: 0x8000 shows as 00008000.
    Edit(kIdSnAddress).ChangeValue(wxString::Format("%08X", s.SNAddress));
    // Unsigned members show unsigned, so an OK without an edit keeps them.
    Edit(kIdNextSn).ChangeValue(wxString::Format("%u", s.NextSN));
    // Example: 4294967295 shows as it is, where a signed format would show -1.
    Edit(kIdSnIncrement).ChangeValue(wxString::Format("%u", s.SNIncrementValue));
    Check(kIdEraseSn).SetValue(s.EraseSN != 0);
    Check(kIdConnectUnderReset).SetValue(s.ResetBeforeConnect != 0);
}

bool CZorvekConfigDlg::Submit() {
    const int32_t limit = DecimalTextToInt32(Text(Edit(kIdLimitValue)));
    // The range matters only with the box ticked. With it clear, the number is still stored below,
    // even a 0.
    if (Check(kIdLimitFlag).GetValue()) {
        // Checked before anything is taken over: a refused limit changes no member.
        if (limit <= 0) {
            ShowMessageBox(this, "Programming limit count should be greater than 0!", wxOK);
            return false;
        }
        // The largest count itself is accepted; only a number above it is refused.
        if (limit > kLimitCountMax) {
            ShowMessageBox(this, "Programming limit count should be less than or equal to 50000!", wxOK);
            return false;
        }
    }
    ZorvekSettings& s = settings_;
    s.OfflineReadProtect = Checked(Check(kIdOfflineSecure));
    s.OfflineDownloadLimitFlag = Checked(Check(kIdLimitFlag));
    s.OfflineDownloadLimitValue = limit;
    s.OffLineLoaderEraseOption = List(kIdEraseOption).GetSelection();
    s.ProgramSpeed = List(kIdProgramSpeed).GetSelection();
    s.OnlineReadProtect = Checked(Check(kIdOnlineSecure));
    s.RunAfterDownload = Checked(Check(kIdRunAfter));
    s.InitReset = Checked(Check(kIdResetBeforeProgram));
    s.WaitTime = DecimalTextToInt32(Text(Edit(kIdWaitTime)));
    s.ResetBeforeConnect = Checked(Check(kIdConnectUnderReset));
    // The global repeats the member, so the two are set together and agree once OK has gone
    // through.
    ResetBeforeConnectFlag = s.ResetBeforeConnect;
    s.ProgramSN = Checked(Check(kIdWriteSn));
    s.EraseSN = Checked(Check(kIdEraseSn));
    s.SNAddress = HexTextToUint32(Text(Edit(kIdSnAddress)));
    s.NextSN = DecimalTextToUint32(Text(Edit(kIdNextSn)));
    s.SNIncrementValue = DecimalTextToUint32(Text(Edit(kIdSnIncrement)));
    // Saving comes last, when each member has its new value; further up it would save a mix of old
    // and new settings.
    s.SaveSettings();
    return true;
}

}  // namespace qz::gui
