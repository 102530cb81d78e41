// The Update Firmware command: finds out in which state the attached probe is (a normal HID or
// bulk probe, or one of its bootloaders), arms or switches it, asks the user and runs the update
// on the worker with the progress dialog. Needs no toolkit: the window comes in as MaintenanceUi.
#pragma once

#include <cstdint>
#include <string>

#include "gui/probesession/maintenance_ui.h"

namespace qz::maintenance {
class QZOffLoader;
}

namespace qz::gui {

namespace firmware_update_text {
inline constexpr const char* kUndetected = "Undetected Zorvek in firmware upgrade mode!";
inline constexpr const char* kPerformAgain =
    "Perform the update again.\r\n  1. Disconnect Zorvek from PC.\r\n  2. Press and hold on button(KEY1) and "
    "power on Zorvek by plugging in PC at the same time, meanwhile LED3 is lighten.\r\n  3. Release "
    "button(KEY1) and select 'update firmware' again in Zorvek Programmer.";
inline constexpr const char* kFailReadInfo = "Fail to read the information of firmware SN";
inline constexpr const char* kFailSetKey = "Fail to set key";
inline constexpr const char* kFailUpgradeMode = "Fail to update Zorvek mode.(0x301)";
inline constexpr const char* kFailReset = "Fail to reset device.";
inline constexpr const char* kConfirmLegacy =
    "Please make sure DO NOT disconnect from PC in upgrade process!\r\nConfirm to upgrade?";
inline constexpr const char* kConfirmPrefix =
    "Please make sure DO NOT disconnect from PC in upgrade process!\r\nConfirm to upgrade to Firmware "
    "version ";
}  // namespace firmware_update_text

// The modes the command decides on: 0 nothing, 1 no probe in any state the update knows,
// 2 first-generation bootloader (two steps), 3 second-generation bootloader, 5 to 9 bulk probes
// (5 and 8 normal probes of kind 6 and 8, 6, 7 and 9 their bootloaders). -1: the decision ended
// with its own message; only the clean-up follows.
inline constexpr int32_t kModeHandled = -1;

// The probe vendor id the bootloader search uses.
uint16_t BootloaderVendorId();

// The command after the probe-sharing gate (which keeps g_idle).
void OnZorvekUpdateFirmware(MaintenanceUi& ui);

// Decides the mode with CurrentTarget a fresh probe-maintenance object; may arm or switch the
// probe and show the decision's messages.
int32_t DecideFirmwareUpdateMode(MaintenanceUi& ui);

// Asks a bulk probe for its firmware version (into BulkFirmwareVersion) when `ask`; true when
// the version is older than the image carried for its kind (always true without asking).
bool IsBulkFirmwareOutdated(maintenance::QZOffLoader& probe, bool ask);

// The starters: a fresh probe-maintenance object opens the bootloader (5000 attempts), then the
// worker command runs with the progress dialog. True when it did not fail.
bool StartTwoStepUpgrade(MaintenanceUi& ui, const std::string& operation);
bool StartIap2Upgrade(MaintenanceUi& ui, const std::string& operation);
bool StartBulkProbeUpgrade(MaintenanceUi& ui, const std::string& operation, int32_t mode);

}  // namespace qz::gui
