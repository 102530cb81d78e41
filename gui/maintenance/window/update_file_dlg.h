// CUpdateFileDlg: the offline-image dialog, "Zorvek Update File Configuration". The window over
// UpdateFileModel: it shows the model's part list, rows and buttons and forwards every event; the
// model does the checks and fills the offline selection.
#pragma once

#include <wx/dialog.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "gui/maintenance/update_file_model.h"

class wxButton;
class wxCheckBox;
class wxComboBox;
class wxStaticText;
class wxTextCtrl;

namespace qz::gui {

class CListCtrlEx;

inline constexpr const char* kUpdateFileDialogTitle = "Zorvek Update File Configuration";
inline constexpr int kIdUpdateFilePartNo = 1016;
inline constexpr int kIdUpdateFileConfigOptionBytes = 1021;
inline constexpr int kIdUpdateFileAdd = 1023;
inline constexpr int kIdUpdateFileDelete = 1025;
inline constexpr int kIdUpdateFileSpecificPartNo = 1026;
inline constexpr int kIdUpdateFileList = 1027;
inline constexpr int kIdUpdateFileHsmSize = 1028;
inline constexpr int kIdUpdateFileHsmLabel = 1029;
inline constexpr int kIdUpdateFileOtp = 1030;

class CUpdateFileDlg : public wxDialog {
public:
    // Opens the model (the selection emptied, the part list filled). Output lines go to `output`.
    CUpdateFileDlg(wxWindow* parent, std::function<void(const std::string&)> output);
    ~CUpdateFileDlg() override;

    maintenance::UpdateFileModel& Model() { return *model_; }
    CListCtrlEx& List() { return *list_; }
    wxComboBox& PartNo() { return *partNo_; }
    wxCheckBox& SpecificPartNo() { return *specific_; }
    wxButton& OptionBytesButton() { return *optionBytes_; }

    // The handlers, as the controls call them (tests call them directly too).
    void OnPartNoEditChange();
    void OnPartNoSelChange(const std::string& itemText);
    void OnAddFile();
    void OnDropFile(const std::string& path);
    void OnDeleteFile();
    void OnConfigOptionBytes();
    void OnUpdateFile();
    void OnCancelUpdate();

    // The rows of the list as shown: one text per column.
    std::vector<std::vector<std::string>> ListTexts() const;

    // Asks for the file to add (the open-file dialog); tests put their own chooser here.
    static std::function<std::optional<std::string>(wxWindow* parent)> ChooseFile;

private:
    void ShowRows();
    void ShowComboItems();

    std::unique_ptr<maintenance::UpdateFileModel> model_;
    wxComboBox* partNo_ = nullptr;
    CListCtrlEx* list_ = nullptr;
    wxButton* optionBytes_ = nullptr;
    wxCheckBox* specific_ = nullptr;
    wxCheckBox* otp_ = nullptr;
    wxStaticText* hsmLabel_ = nullptr;
    wxTextCtrl* hsmSize_ = nullptr;
    bool filling_ = false;  // the combo's items are being replaced: its events are ours
    wxDECLARE_CLASS(CUpdateFileDlg);
};

// Shows the dialog modally over `parent`.
int RunUpdateFileDialog(wxWindow* parent, std::function<void(const std::string&)> output);

}  // namespace qz::gui
