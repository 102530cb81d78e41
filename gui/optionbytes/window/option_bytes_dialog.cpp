#include "gui/optionbytes/window/option_bytes_dialog.h"

#include <wx/button.h>
#include <wx/sizer.h>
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

// The dialog's first client size in dialog units; the sizers make it larger where its texts
// need it.
const wxSize kClientSize(377, 282);
// The tree keeps these margins (pixels) on its left, top and right.
constexpr int kTreeLeft = 30;
constexpr int kTreeTop = 30;
constexpr int kTreeRightMargin = 50;
constexpr int kTextMargin = 15;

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
                                             std::span<const uint8_t> bytes,
                                             std::function<std::string(const std::string&)> boxText)
    : COptionBytesConfigDlg(parent, nullptr, nullptr) {
    editor_ =
        OptionEditor::Online(target, bytes, [this, boxText = std::move(boxText)](const std::string& text) {
            const std::string shown = boxText ? boxText(text) : text;
            if (!shown.empty())
                ShowMessageBox(this, shown, wxOK);
        });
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
    // Tree on top, the description and the tip under it, the buttons at the bottom: each text
    // gets the height of its lines at the dialog's font.
    treeCtrl_ = new OptionTreeCtrl(this, kIdOptionTree, editor_->Tree(), wxDefaultPosition, wxDefaultSize,
                                   kTreeOptionGutterFace | kTreeOptionTopLevelColour);
    treeCtrl_->SetChangedHandler([this] { ShowEditorTexts(); });
    description_ = new wxStaticText(this, kIdOptionDescription, wxEmptyString, wxDefaultPosition,
                                    wxDefaultSize, wxST_NO_AUTORESIZE);
    // One line until a text arrives; then as many lines as the text wraps to, no empty band.
    description_->SetMinSize(wxSize(-1, GetCharHeight()));
    tip_ = new wxStaticText(this, kIdOptionTip, wxEmptyString);
    reset_ = new wxButton(this, kIdOptionReset, "Reset");
    auto* ok = new wxButton(this, wxID_OK, "OK");
    auto* cancel = new wxButton(this, wxID_CANCEL, "Cancel");
    ok->SetDefault();

    auto* buttons = new wxBoxSizer(wxHORIZONTAL);
    buttons->AddStretchSpacer();
    buttons->Add(reset_, 0, wxRIGHT, FromDIP(8));
    buttons->Add(ok, 0, wxRIGHT, FromDIP(8));
    buttons->Add(cancel);
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* treeRow = new wxBoxSizer(wxHORIZONTAL);
    treeRow->Add(treeCtrl_, 1, wxEXPAND | wxLEFT, kTreeLeft);
    treeRow->AddSpacer(kTreeRightMargin);
    column->AddSpacer(kTreeTop);
    column->Add(treeRow, 1, wxEXPAND);
    column->Add(description_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(kTextMargin));
    column->Add(tip_, 0, wxEXPAND | wxLEFT | wxRIGHT | wxTOP, FromDIP(kTextMargin));
    column->Add(buttons, 0, wxEXPAND | wxALL, FromDIP(kTextMargin));
    SetSizer(column);
    const wxSize wanted = ConvertDialogToPixels(kClientSize);
    const wxSize least = column->GetMinSize();
    SetClientSize(wxSize(std::max(wanted.x, least.x), std::max(wanted.y, least.y)));
    Layout();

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
    // The keyboard starts in the tree: the arrow keys move in it, Enter presses OK.
    treeCtrl_->SetFocus();
}

void COptionBytesConfigDlg::ShowEditorTexts() {
    // Labels are shown as they are: no mnemonics in the editor's texts.
    description_->SetLabelText(wxString::FromUTF8(editor_->DescriptionText()));
    // Long descriptions wrap at the area's width instead of running past the dialog's edge.
    description_->Wrap(std::max(description_->GetSize().x, 1));
    description_->SetMinSize(wxSize(-1, std::max(GetCharHeight(), description_->GetBestSize().y)));
    tip_->SetLabelText(wxString::FromUTF8(editor_->TipText()));
    reset_->Show(editor_->ResetShown());
    Layout();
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

int RunOptionBytesDialogOnline(wxWindow* parent, QZ32MCU& target,
                               std::function<std::string(const std::string&)> boxText) {
    const size_t size = std::min(size_t(std::max(target.OPTBytesSize, 0)), target.OPTBytesImage.size());
    COptionBytesConfigDlg dialog(parent, target, std::span<const uint8_t>(target.OPTBytesImage.data(), size),
                                 std::move(boxText));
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
