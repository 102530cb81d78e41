/*
 * Builds the dialog's controls in code and keeps them a mirror of the model: handlers pass their
 * event on, then refill the list or the combo box from the model's state. The model reaches back
 * through hooks for message boxes, output lines and the address of a BIN file. It is created
 * before the controls and opened after them, and the events are bound last, so the first filling
 * reaches no handler. What counts as a valid file or part number is not decided here.
 */
#include "gui/maintenance/window/update_file_dlg.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/combobox.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include <algorithm>

#include "gui/frame/window/address_dialogs.h"
#include "gui/frame/window/list_ctrl_ex.h"
#include "gui/frame/window/message_box.h"
#include "gui/optionbytes/window/option_bytes_dialog.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

using maintenance::UpdateFileVerdict;

struct Column {
    const char* title;
    int width;
};
// The order is tied to ShowRows, which writes index, path, size and address to columns 0 to 3;
// reorder both together.
constexpr Column kColumns[] = {{"File Index", 80}, {"File Path", 250}, {"File Size", 80}, {"Address", 90}};

// The model keeps its texts in UTF-8, so they are converted explicitly here and with utf8_string()
// on the way back; the locale's encoding would spoil non-ASCII paths.
wxString Wx(const std::string& text) {
    return wxString::FromUTF8(text);
}

}  // namespace

// Being static, a replaced chooser holds for all dialogs until it is put back. An empty result
// means the user cancelled, and OnAddFile then adds nothing.
std::function<std::optional<std::string>(wxWindow*)> CUpdateFileDlg::ChooseFile =
    [](wxWindow* parent) -> std::optional<std::string> {
    wxFileDialog dialog(parent, "Open", wxEmptyString, wxEmptyString, "*.bin;*.hex|*.bin;*.hex",
                        wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath().utf8_string();
};

CUpdateFileDlg::CUpdateFileDlg(wxWindow* parent, std::function<void(const std::string&)> output)
    : wxDialog(parent, wxID_ANY, kUpdateFileDialogTitle, wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
    maintenance::UpdateFileHooks hooks;
    // The hooks capture this and are moved into the model, which the dialog owns, so they do not
    // outlive the window they use.
    hooks.showMessage = [this](const std::string& text) { ShowMessageBox(this, text, wxOK); };
    hooks.showOutput = std::move(output);
    hooks.askAddress = [this]() -> std::optional<uint32_t> {
        uint32_t address = 0;
        CAddressDlg dialog(this, address);
        // Cancelling gives an empty optional, which keeps it distinct from a chosen address of 0.
        if (dialog.ShowModal() != wxID_OK)
            return std::nullopt;
        return address;
    };
    model_ = std::make_unique<maintenance::UpdateFileModel>(std::move(hooks));

    auto* top = new wxBoxSizer(wxVERTICAL);
    auto* partRow = new wxBoxSizer(wxHORIZONTAL);
    partRow->Add(new wxStaticText(this, wxID_ANY, "Part No. :"), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 6);
    partNo_ = new wxComboBox(this, kIdUpdateFilePartNo, wxEmptyString, wxDefaultPosition, wxSize(200, -1));
    partRow->Add(partNo_, 1);
    optionBytes_ = new wxButton(this, kIdUpdateFileConfigOptionBytes, "Configure OptionBytes");
    partRow->Add(optionBytes_, 0, wxLEFT, 6);
    top->Add(partRow, 0, wxEXPAND | wxALL, 8);

    auto* download = new wxStaticBoxSizer(wxVERTICAL, this, "Download");
    // Controls in the box are children of the static box, as wxStaticBoxSizer expects. Their
    // command events still climb to the dialog, where the Bind calls below pick them up by id.
    list_ = new CListCtrlEx(download->GetStaticBox(), kIdUpdateFileList, wxLC_REPORT);
    for (const Column& c : kColumns)
        list_->AppendColumn(c.title, wxLIST_FORMAT_CENTRE, c.width);
    list_->SetMinSize(wxSize(520, 200));
    download->Add(list_, 1, wxEXPAND | wxALL, 4);
    auto* fileButtons = new wxBoxSizer(wxHORIZONTAL);
    fileButtons->Add(new wxButton(download->GetStaticBox(), kIdUpdateFileAdd, "Add"));
    fileButtons->Add(new wxButton(download->GetStaticBox(), kIdUpdateFileDelete, "Delete"), 0, wxLEFT, 6);
    specific_ = new wxCheckBox(download->GetStaticBox(), kIdUpdateFileSpecificPartNo, "Specific Part No.");
    fileButtons->Add(specific_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 12);
    otp_ = new wxCheckBox(download->GetStaticBox(), kIdUpdateFileOtp, "OTP Program");
    fileButtons->Add(otp_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 12);
    hsmLabel_ = new wxStaticText(download->GetStaticBox(), kIdUpdateFileHsmLabel, "HSM Size(KB):");
    fileButtons->Add(hsmLabel_, 0, wxLEFT | wxALIGN_CENTER_VERTICAL, 12);
    hsmSize_ = new wxTextCtrl(download->GetStaticBox(), kIdUpdateFileHsmSize);
    fileButtons->Add(hsmSize_, 0, wxLEFT, 6);
    download->Add(fileButtons, 0, wxALL, 4);
    top->Add(download, 1, wxEXPAND | wxLEFT | wxRIGHT, 8);

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(new wxButton(this, wxID_OK, "Update"));
    buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"), 0, wxLEFT, 6);
    top->Add(buttons, 0, wxEXPAND | wxALL, 8);
    SetSizerAndFit(top);

    // Opening: the option-byte button, the OTP box and the HSM edit are hidden; nothing shows the
    // last two again, and they do nothing.
    model_->Open();
    // Hidden only after SetSizerAndFit, so the fitted size has room for the button when ShowRows
    // brings it back.
    optionBytes_->Hide();
    otp_->Hide();
    hsmLabel_->Hide();
    hsmSize_->Hide();
    ShowComboItems();
    ShowRows();

    Bind(
        wxEVT_TEXT, [this](wxCommandEvent&) { OnPartNoEditChange(); }, kIdUpdateFilePartNo);
    Bind(
        wxEVT_COMBOBOX, [this](wxCommandEvent& e) { OnPartNoSelChange(e.GetString().utf8_string()); },
        kIdUpdateFilePartNo);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnAddFile(); }, kIdUpdateFileAdd);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDeleteFile(); }, kIdUpdateFileDelete);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnConfigOptionBytes(); }, kIdUpdateFileConfigOptionBytes);
    // These handlers do not skip the event, so wxDialog's own closing on OK does not run and
    // Update can leave the dialog open.
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnUpdateFile(); }, wxID_OK);
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnCancelUpdate(); }, wxID_CANCEL);
    // Closing the window by its frame takes the same path as Cancel, so the model hears of it too.
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent&) { OnCancelUpdate(); });
    Bind(
        EVT_LIST_FILE_DROPPED, [this](wxCommandEvent&) { OnDropFile(list_->DroppedFile()); },
        kIdUpdateFileList);
}

CUpdateFileDlg::~CUpdateFileDlg() = default;

// Replacing the items can disturb the edit text and the caret, so both are saved first and put
// back. ChangeValue raises no text event, unlike SetValue, and filling_ stops events raised by Set
// from being taken for typing, which would lead back into this method.
void CUpdateFileDlg::ShowComboItems() {
    filling_ = true;
    const wxString text = partNo_->GetValue();
    const long at = partNo_->GetInsertionPoint();
    wxArrayString items;
    for (const std::string& item : model_->ComboItems())
        items.Add(Wx(item));
    partNo_->Set(items);
    partNo_->ChangeValue(text);
    partNo_->SetInsertionPoint(at);
    filling_ = false;
}

// Rebuilds the whole list, which also drops the selection. List row i is model row i, and
// OnDeleteFile relies on that when it passes list positions. Layout is needed at the end because
// the option button may have appeared or gone.
void CUpdateFileDlg::ShowRows() {
    list_->DeleteAllItems();
    const auto& rows = model_->Rows();
    for (size_t i = 0; i < rows.size(); ++i) {
        const long row = list_->InsertItem(long(i), Wx(rows[i].index));
        list_->SetItem(row, 1, Wx(rows[i].path));
        list_->SetItem(row, 2, Wx(rows[i].size));
        list_->SetItem(row, 3, Wx(rows[i].address));
    }
    optionBytes_->Show(model_->OptionBytesButtonShown());
    Layout();
}

// Reads the control and not the model, so a difference between the two would show.
std::vector<std::vector<std::string>> CUpdateFileDlg::ListTexts() const {
    std::vector<std::vector<std::string>> texts;
    for (long row = 0; row < list_->GetItemCount(); ++row) {
        std::vector<std::string> columns;
        columns.reserve(static_cast<size_t>(list_->GetColumnCount()));
        for (int column = 0; column < list_->GetColumnCount(); ++column)
            columns.push_back(list_->GetItemText(row, column).utf8_string());
        texts.push_back(std::move(columns));
    }
    return texts;
}

// Typing changes only the items offered under the text; the file list is not redrawn here.
void CUpdateFileDlg::OnPartNoEditChange() {
    if (filling_)
        return;
    model_->OnPartNoEditChange(partNo_->GetValue().utf8_string());
    ShowComboItems();
}

// Sets the text itself, so a direct call leaves the combo box as a click on the item would. The
// guard is lifted again before the model is told.
void CUpdateFileDlg::OnPartNoSelChange(const std::string& itemText) {
    filling_ = true;
    partNo_->ChangeValue(Wx(itemText));
    filling_ = false;
    model_->OnPartNoSelChange(itemText);
    ShowRows();
}

void CUpdateFileDlg::OnAddFile() {
    // The model is asked first, so a refusal comes before the user has to choose a file. The list
    // is redrawn in either case.
    if (model_->OnAddFile()) {
        if (const auto path = ChooseFile(this))
            model_->AddDownloadFile(*path);
    }
    ShowRows();
}

void CUpdateFileDlg::OnDropFile(const std::string& path) {
    model_->OnDropFile(path);
    ShowRows();
}

void CUpdateFileDlg::OnDeleteFile() {
    std::vector<int32_t> rows;
    // The search starts at -1 and goes on behind the row last found until none is left. All
    // positions are collected before anything is deleted, since they refer to the list as shown:
    // with the first and third rows selected, the model gets 0 and 2.
    for (long row = list_->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED); row >= 0;
         row = list_->GetNextItem(row, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED))
        rows.push_back(int32_t(row));
    model_->DeleteSelectedFiles(rows);
    ShowRows();
}

void CUpdateFileDlg::OnConfigOptionBytes() {
    // The target is dereferenced twice in the next line, so the model's go-ahead alone is not
    // enough; CurrentTarget must also be set.
    if (model_->OnConfigOptionBytes() && CurrentTarget) {
        RunOptionBytesDialogOffline(this, *CurrentTarget, CurrentTarget->OPTBytesSize);
        model_->OptionBytesConfigured();
    }
    ShowRows();
}

void CUpdateFileDlg::OnUpdateFile() {
    const UpdateFileVerdict verdict = model_->OnUpdateFile(specific_->GetValue());
    // Redrawn before the verdict is acted on, so the question stands over the current rows. Stay,
    // or an answer other than Yes, falls through to the end and keeps the dialog open.
    ShowRows();
    if (verdict == UpdateFileVerdict::CloseNow) {
        EndModal(wxID_OK);
        return;
    }
    if (verdict == UpdateFileVerdict::Confirm &&
        ShowMessageBox(this, maintenance::update_file_text::kConfirmUpdate, wxYES_NO | wxICON_QUESTION) ==
            wxID_YES)
        EndModal(wxID_OK);
}

void CUpdateFileDlg::OnCancelUpdate() {
    model_->OnCancelUpdate();
    EndModal(wxID_CANCEL);
}

wxIMPLEMENT_CLASS(CUpdateFileDlg, wxDialog);

// Returns the EndModal code, wxID_OK after Update and wxID_CANCEL after Cancel or closing. The
// dialog and its model are gone by then, so the caller finds the selection only in the collections
// the model filled.
int RunUpdateFileDialog(wxWindow* parent, std::function<void(const std::string&)> output) {
    CUpdateFileDlg dialog(parent, std::move(output));
    return dialog.ShowModal();
}

}  // namespace qz::gui
