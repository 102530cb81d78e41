// Properties List, Connect and Disconnect without the window: they drive the current target
// object and report through a TargetView (the frame implements it; tests record). Each runs on the
// user-interface thread behind the probe-sharing gate (RunGuarded), which keeps g_idle.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gui/probesession/probe_detection.h"
#include "targets/target_records.h"

namespace qz::gui {

// Items of the "MCU Info" (2) and "Flash Info" (3) groups.
enum McuItem : int {
    kItemPartNo = 0,
    kItemAp = 1,
    kItemEndian = 2,
    kItemCpuId = 3,
    kItemCoreId = 4,
    kItemApId = 5,
    kItemRamAddress = 6,
    kItemRamSize = 7,
    kItemChipUid = 8,
};
inline constexpr int kItemFlashSize = 0;
inline constexpr int kItemFlashBase = 1;

inline constexpr const char* kConnectionFailed = "Connection failed!";
inline constexpr const char* kConnectionSuccessful = "Connection successful!";
inline constexpr const char* kNoPartNoBox =
    "Can not match the MCU Part No.! You can choose the right MCU Part No..";
inline constexpr const char* kNoPartNoLine = "Can not match the MCU Part No.!";

class TargetView : public DetectionView {
public:
    // Group and item as in the properties pane (0 Device, 1 link, 2 MCU Info, 3 Flash Info).
    virtual void SetProperty(int group, int item, const std::string& text) = 0;
    virtual void SetPropertyChoices(int group, int item, const std::vector<std::string>& options) = 0;
    virtual void Output(const std::string& line) = 0;
};

// The "AP" options and value of an access-port table: every port number from 0 to the last one
// found whose IDR is not 0 ("(core)" after a memory port); the value is the last of those whose
// CPUID is not 0 (0 when none).
struct AccessPortChoices {
    std::vector<std::string> options;
    int32_t chosen = 0;
};
AccessPortChoices ChooseAccessPorts(const AccessPortScan& table);

// Refresh > Properties List: a new probe-maintenance object re-reads the probe side.
void RefreshPropertiesList(TargetView& view);
// Target > Connect (the refresh first).
void ConnectTarget(TargetView& view);
// Target > Disconnect.
void DisconnectTarget(TargetView& view);
// The "AP" item changed to `text`: 1 unchanged, 0 refused or the debug enable failed, else 1.
int32_t ChangeAccessPort(TargetView& view, const std::string& text);

}  // namespace qz::gui
