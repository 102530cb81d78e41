#include "gui/optionbytes/window/option_bytes_dialog.h"

#include <wx/button.h>
#include <wx/stattext.h>

#include <algorithm>

#include "gui/frame/window/message_box.h"
#include "gui/optionbytes/window/option_tree_ctrl.h"
#include "platform/program_folder.h"
#include "targets/qz32mcu.h"

namespace qz::gui {

using qz::maintenance::OfflineOptionRecord;
using qz::optionbytes::OptionEditor;

namespace {

// The dialog's layout in dialog units (client size, buttons, texts).
const wxSize kClientSize(377, 282);
const wxPoint kOkAt(261, 261);
const wxPoint kCancelAt(320, 261);
const wxPoint kResetAt(197, 261);
const wxSize kButtonSize(50, 14);
const wxPoint kDescriptionAt(15, 201);
const wxSize kDescriptionSize(345, 40);
const wxPoint kTipAt(15, 249);
const wxSize kTipSize(347, 8);
// The tree fills the client area less these margins (pixels).
constexpr int kTreeLeft = 30;
constexpr int kTreeTop = 30;
constexpr int kTreeRightMargin = 50;
constexpr int kTreeBottomMargin = 150;

OptionBytesDialogDriver& Driver() {
    static OptionBytesDialogDriver driver;
    return driver;
}

int Run(COptionBytesConfigDlg& dialog) {
    if (Driver()) {
        dialog.Show();
        dialog.InitDialog();
        return Driver()(dialog);
    }
    return dialog.ShowModal();
}

}  // namespace

COptionBytesConfigDlg::COptionBytesConfigDlg(wxWindow* parent, QZ32MCU& target,
                                             std::span<const uint8_t> bytes)
    : COptionBytesConfigDlg(parent, nullptr, nullptr) {
    editor_ = OptionEditor::Online(target, bytes,
                                   [this](const std::string& text) { ShowMessageBox(this, text, wxOK); });
    Build();
}

COptionBytesConfigDlg::COptionBytesConfigDlg(wxWindow* parent, QZ32MCU& target, int32_t imageSize,
                                             std::map<uint32_t, OfflineOptionRecord>& offlineRecords)
    : COptionBytesConfigDlg(parent, nullptr, &offlineRecords) {
    editor_ = OptionEditor::Offline(target, imageSize,
                                    [this](const std::string& text) { ShowMessageBox(this, text, wxOK); });
    Build();
}

COptionBytesConfigDlg::COptionBytesConfigDlg(wxWindow* parent, std::unique_ptr<OptionEditor> editor,
                                             std::map<uint32_t, OfflineOptionRecord>* offlineRecords)
    : wxDialog(parent, wxID_ANY, kOptionBytesDialogTitle),
      editor_(std::move(editor)),
      offlineRecords_(offlineRecords ? offlineRecords : &unusedRecords_) {}

void COptionBytesConfigDlg::Build() {
    editor_->SetProgramDirectory(qz::platform::ProgramFolder());
    SetClientSize(ConvertDialogToPixels(kClientSize));
    const wxSize client = GetClientSize();
    const wxSize button = ConvertDialogToPixels(kButtonSize);
    auto* ok = new wxButton(this, wxID_OK, "OK", ConvertDialogToPixels(kOkAt), button);
    new wxButton(this, wxID_CANCEL, "Cancel", ConvertDialogToPixels(kCancelAt), button);
    reset_ = new wxButton(this, kIdOptionReset, "Reset", ConvertDialogToPixels(kResetAt), button);
    ok->SetDefault();
    description_ =
        new wxStaticText(this, kIdOptionDescription, wxEmptyString, ConvertDialogToPixels(kDescriptionAt),
                         ConvertDialogToPixels(kDescriptionSize), wxST_NO_AUTORESIZE);
    tip_ = new wxStaticText(this, kIdOptionTip, wxEmptyString, ConvertDialogToPixels(kTipAt),
                            ConvertDialogToPixels(kTipSize), wxST_NO_AUTORESIZE);
    const wxSize treeSize(std::max(client.x - kTreeLeft - kTreeRightMargin, 1),
                          std::max(client.y - kTreeTop - kTreeBottomMargin, 1));
    treeCtrl_ = new OptionTreeCtrl(this, kIdOptionTree, editor_->Tree(), wxPoint(kTreeLeft, kTreeTop),
                                   treeSize, kTreeOptionGutterFace | kTreeOptionTopLevelColour);
    treeCtrl_->SetChangedHandler([this] { ShowEditorTexts(); });

    Bind(wxEVT_INIT_DIALOG, &COptionBytesConfigDlg::OnInitDialog, this);
    Bind(wxEVT_BUTTON, &COptionBytesConfigDlg::OnOk, this, wxID_OK);
    Bind(wxEVT_BUTTON, &COptionBytesConfigDlg::OnCancel, this, wxID_CANCEL);
    Bind(wxEVT_BUTTON, &COptionBytesConfigDlg::OnReset, this, kIdOptionReset);
    CentreOnParent();
}

COptionBytesConfigDlg::~COptionBytesConfigDlg() {
    // The tree control paints the editor's tree: it goes before the editor does.
    DestroyChildren();
}

bool COptionBytesConfigDlg::Opened() const {
    return opened_;
}

wxString COptionBytesConfigDlg::DescriptionText() const {
    return description_->GetLabel();
}

wxString COptionBytesConfigDlg::TipText() const {
    return tip_->GetLabel();
}

void COptionBytesConfigDlg::OnInitDialog(wxInitDialogEvent&) {
    if (opened_) {
        return;
    }
    opened_ = true;
    editor_->Open();
    treeCtrl_->Sync();
    ShowEditorTexts();
}

void COptionBytesConfigDlg::ShowEditorTexts() {
    // Labels are shown as they are: no mnemonics in the editor's texts.
    description_->SetLabelText(wxString::FromUTF8(editor_->DescriptionText()));
    tip_->SetLabelText(wxString::FromUTF8(editor_->TipText()));
    reset_->Show(editor_->ResetShown());
}

void COptionBytesConfigDlg::OnOk(wxCommandEvent&) {
    // A value still being typed is taken from the edit window, which the tree already follows.
    editor_->Apply(*offlineRecords_);
    Finish(wxID_OK);
}

void COptionBytesConfigDlg::OnReset(wxCommandEvent&) {
    if (editor_->Reset()) {
        Finish(wxID_OK);
    }
}

void COptionBytesConfigDlg::OnCancel(wxCommandEvent&) {
    Finish(wxID_CANCEL);
}

void COptionBytesConfigDlg::Finish(int answer) {
    // A modeless run (the tests' driver) keeps the answer too.
    SetReturnCode(answer);
    EndDialog(answer);
}

int RunOptionBytesDialogOnline(wxWindow* parent, QZ32MCU& target) {
    const size_t size = std::min(size_t(std::max(target.OPTBytesSize, 0)), target.OPTBytesImage.size());
    COptionBytesConfigDlg dialog(parent, target, std::span<const uint8_t>(target.OPTBytesImage.data(), size));
    return Run(dialog);
}

int RunOptionBytesDialogOffline(wxWindow* parent, QZ32MCU& target, int32_t imageSize,
                                std::map<uint32_t, OfflineOptionRecord>& offlineRecords) {
    COptionBytesConfigDlg dialog(parent, target, imageSize, offlineRecords);
    return Run(dialog);
}

void SetOptionBytesDialogDriver(OptionBytesDialogDriver driver) {
    Driver() = std::move(driver);
}

}  // namespace qz::gui
