// The firmware update's work on the worker thread: writing the carried images through the
// probe's bootloaders (first generation, second generation, both in two steps, and the bulk
// probes'), with the progress on the probe-maintenance object the progress dialog polls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "gui/maintenance/firmware_images.h"
#include "gui/maintenance/qz_off_loader.h"

namespace qz::maintenance {

// First word of the probe firmware's information block (0: none read yet), and the firmware
// version a bulk probe reported.
extern uint32_t ProbeInfoWord;
extern uint32_t BulkFirmwareVersion;

// Searches for a bootloader that is restarting: 5000 attempts, 2 ms apart.
inline constexpr int32_t kBootloaderWaitAttempts = 5000;

struct FirmwareUpdateOutput {
    uint16_t vendorId = 0;                                  // the probe vendor id the search uses
    std::function<void(const std::string&)> SetDetailText;  // the progress dialog's detail text
};

// What a bulk update writes, by the mode that started it (not by the probe kind an earlier
// detection left): the image, the new-version byte, the pause before it, and the bootloader's
// product id to reopen.
struct BulkUpdatePlan {
    const FirmwareImage* image = nullptr;
    uint8_t newVersion = 0;
    uint32_t pauseMs = 0;
    uint16_t productId = 0;
};
BulkUpdatePlan BulkUpdatePlanForMode(int32_t mode);

// Worker commands 7 to 10. Each ends early on a failure with OperationFailed set on `probe`. The
// application, HID and bulk updates succeed only when, after the run command, a probe running the
// new firmware version comes back on the bus within about 10 s.
void OpUpgradeFirmwareLegacy(QZOffLoader& probe, const FirmwareUpdateOutput& out);
void OpUpgradeFirmwareApp(QZOffLoader& probe, const FirmwareUpdateOutput& out);
void OpUpgradeFirmwareTwoStep(QZOffLoader& probe, const FirmwareUpdateOutput& out);
void OpUpgradeFirmwareBulk(QZOffLoader& probe, const FirmwareUpdateOutput& out, int32_t mode);

}  // namespace qz::maintenance
