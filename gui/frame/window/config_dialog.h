// The configuration dialog: the persistent settings of offline and online programming, the
// product serial number and the connection, saved to QZConfig.ini on OK.
#pragma once

#include <wx/dialog.h>

#include <cstdint>

class wxCheckBox;
class wxChoice;
class wxTextCtrl;
class ZorvekSettings;

namespace qz::gui {

enum ConfigControl : int {
    kIdOfflineSecure = 1001,
    kIdOnlineSecure = 1002,
    kIdResetBeforeProgram = 1004,
    kIdSnAddress = 1009,
    kIdSnIncrement = 1010,
    kIdNextSn = 1011,
    kIdWriteSn = 1012,
    kIdLimitFlag = 1013,
    kIdLimitValue = 1014,
    kIdWaitTime = 1015,
    kIdEraseOption = 1016,
    kIdProgramSpeed = 1017,
    kIdEraseSn = 1018,
    kIdRunAfter = 1019,
    kIdConnectUnderReset = 1024,
};

inline constexpr int32_t kLimitCountMax = 50000;

class CZorvekConfigDlg : public wxDialog {
public:
    CZorvekConfigDlg(wxWindow* parent, ZorvekSettings& settings);
    // OK: the limit is checked before anything is taken over; true when the settings were taken
    // over and saved (the dialog ends), false when a box refused the limit (nothing changed).
    bool Submit();

    wxCheckBox& Check(int id);
    wxTextCtrl& Edit(int id);
    wxChoice& List(int id);

private:
    void Build();
    void ShowMembers();

    ZorvekSettings& settings_;
};

}  // namespace qz::gui
