// The option-byte editor's dialog, online and offline: the option tree control over the editor's
// tree, the description and tip texts and the OK, Cancel and Reset buttons.
//
// Online (Configure OptionBytes, on a target connected, halted and with its option bytes read):
//   int rc = RunOptionBytesDialogOnline(frame, target);   // copies target.OPTBytesImage
// Offline (the offline-image dialog): the description's reset values; OK hands the blocks over.
//   int rc = RunOptionBytesDialogOffline(dialog, target, target.OPTBytesSize);  // into OfflineOptionData
// Both return wxID_OK (OK, or a Reset whose write succeeded) or wxID_CANCEL.
#pragma once

#include <wx/dialog.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "gui/maintenance/offline_selection.h"
#include "gui/optionbytes/option_editor.h"

class QZ32MCU;
class wxButton;
class wxStaticText;

namespace qz::gui {

class OptionTreeCtrl;

inline constexpr const char* kOptionBytesDialogTitle = "Zorvek Option Bytes Configuration";
inline constexpr int kIdOptionTree = 1020;
inline constexpr int kIdOptionDescription = 1018;
inline constexpr int kIdOptionReset = 1021;
inline constexpr int kIdOptionTip = 1022;

class COptionBytesConfigDlg : public wxDialog {
public:
    // Online: edits a copy of `bytes` (the target's option image as read); OK writes the changed
    // bytes through the target.
    // `boxText` gives what to show for each of the editor's messages (empty: no box); none: the
    // message itself.
    COptionBytesConfigDlg(wxWindow* parent, QZ32MCU& target, std::span<const uint8_t> bytes,
                          std::function<std::string(const std::string&)> boxText = {});
    // Offline: `imageSize` bytes starting from the description's reset values; OK hands the option
    // blocks over to `offlineRecords`.
    COptionBytesConfigDlg(wxWindow* parent, QZ32MCU& target, int32_t imageSize,
                          std::map<uint32_t, qz::maintenance::OfflineOptionRecord>& offlineRecords);
    ~COptionBytesConfigDlg() override;

    qz::optionbytes::OptionEditor& Editor() { return *editor_; }
    OptionTreeCtrl& TreeCtrl() { return *treeCtrl_; }
    wxButton& ResetButton() { return *reset_; }
    wxString DescriptionText() const;
    wxString TipText() const;
    // Whether the dialog has been opened (the tree built, or its building failed).
    bool Opened() const;

private:
    COptionBytesConfigDlg(wxWindow* parent, std::unique_ptr<qz::optionbytes::OptionEditor> editor,
                          std::map<uint32_t, qz::maintenance::OfflineOptionRecord>* offlineRecords);
    void Build();
    void OnInitDialog(wxInitDialogEvent& event);
    void OnOk(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);
    void OnCancel(wxCommandEvent& event);
    void ShowEditorTexts();
    void Finish(int answer);

    std::unique_ptr<qz::optionbytes::OptionEditor> editor_;
    std::map<uint32_t, qz::maintenance::OfflineOptionRecord>* offlineRecords_;
    std::map<uint32_t, qz::maintenance::OfflineOptionRecord> unusedRecords_;
    OptionTreeCtrl* treeCtrl_ = nullptr;
    wxStaticText* description_ = nullptr;
    wxStaticText* tip_ = nullptr;
    wxButton* reset_ = nullptr;
    bool opened_ = false;
};

// Runs the dialog modally on the target's option image (OPTBytesSize bytes of OPTBytesImage);
// `boxText` as for the dialog.
int RunOptionBytesDialogOnline(wxWindow* parent, QZ32MCU& target,
                               std::function<std::string(const std::string&)> boxText = {});
// Runs the dialog modally offline; OK hands the option blocks to `offlineRecords`.
int RunOptionBytesDialogOffline(wxWindow* parent, QZ32MCU& target, int32_t imageSize,
                                std::map<uint32_t, qz::maintenance::OfflineOptionRecord>& offlineRecords =
                                    qz::maintenance::OfflineOptionData);

// Tests only: while set, the Run functions show the dialog without a modal loop and let `driver`
// work it; its answer is returned (the test's modal-dialog hook would otherwise answer the dialog
// before it opens). An empty function restores the modal run.
using OptionBytesDialogDriver = std::function<int(COptionBytesConfigDlg& dialog)>;
void SetOptionBytesDialogDriver(OptionBytesDialogDriver driver);

}  // namespace qz::gui
