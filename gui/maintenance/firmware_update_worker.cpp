/*
 * Takes a probe from its bootloader to a running new application: erase, write, run, then wait for
 * the expected version on the bus. The HID route first reads, stores and verifies information, and
 * the two-step route installs a second loader before joining that same route. The bulk route
 * announces the new version, reopens the probe under another product id and sends the CRC before
 * erasing. Steps run strictly in order and a failed one normally ends the update. Progress and
 * failure are kept in the probe object's ProgressState, while the version words are globals that
 * must be filled beforehand or, for ProbeInfoWord, on first use.
 */
#include "gui/maintenance/firmware_update_worker.h"

#include "gui/maintenance/firmware_key.h"
#include "gui/maintenance/iap_commands.h"
#include "gui/maintenance/probe_globals.h"
#include "platform/sleep.h"
#include "platform/stop_request.h"
#include "targets/target_globals.h"

namespace qz::maintenance {

uint32_t ProbeInfoWord = 0;
uint32_t BulkFirmwareVersion = 0;

namespace {

constexpr uint32_t kLegacyAppBase = 0x08004000;
constexpr uint32_t kHidAppBase = 0x08009000;
constexpr uint32_t kHidAppFirstPart = 0x800;
constexpr uint32_t kHidVerifyAddress = 0x0803F800;
// Lies 0x1C bytes into the HID application's first part, so it has to be read before that part is
// erased.
constexpr uint32_t kHidInfoAddress = 0x0800901C;
// One 0x2000 page below the bulk application, so the application's erase starts just past it.
constexpr uint32_t kBulkCrcAddress = 0x0800C000;
constexpr uint32_t kBulkAppBase = 0x0800E000;
constexpr uint32_t kBulkPage = 0x2000;
constexpr uint32_t kHidPage = 0x800;
constexpr const char* kReady = "Ready to upgrade, please DO NOT disconnect from PC!";
constexpr const char* kApplicationNotBack =
    "The Zorvek did not come back with the new firmware: it stays in its bootloader, the update failed!";
// About 10 s for the application to start and show on the bus.
constexpr int32_t kApplicationWaitAttempts = 500;
constexpr uint32_t kApplicationSearchSpacingMs = 20;

void Detail(const FirmwareUpdateOutput& out, const std::string& text) {
    if (out.SetDetailText)
        out.SetDetailText(text);
}

// Returns false so that a caller can set the flag and leave in one statement.
bool Fail(QZOffLoader& probe) {
    probe.ProgressState->OperationFailed = 1;
    return false;
}

// After the run command: the bootloader runs an image only when it holds, and then leaves for the
// application. Waits (bounded) for a probe that runs `version`; none means the image did not run
// and the probe stays in its bootloader, so the update failed.
bool AwaitApplication(QZOffLoader& probe, uint32_t version) {
    probe.CloseIapDevice();
    // The first search comes at once; 500 attempts then have 499 pauses of 20 ms, 9.98 s plus the
    // time the searches take. A stop request leaves the loop early and ends in the same message
    // and failure flag as a timeout.
    for (int32_t attempt = 0; attempt < kApplicationWaitAttempts && !platform::StopIsRequested(); ++attempt) {
        if (attempt > 0)
            platform::SleepMs(kApplicationSearchSpacingMs);
        if (probe.ProbeRunsFirmwareVersion(version))
            return true;
    }
    ShowMessageText(kApplicationNotBack);
    return Fail(probe);
}

// Leaves OperationFailed and MorePhases alone; callers that need those changed do it themselves.
void RestartProgress(QZOffLoader& probe, int64_t total) {
    probe.ProgressState->ProgressDone = 0;
    probe.ProgressState->ProgressTotal = total;
    probe.ProgressState->ProgressPercent = 0;
}

// The device restarted as another bootloader: close it and open the new one on the same object,
// whose progress the dialog reads; its counters start as a new object's would.
bool ReopenBootloader(QZOffLoader& probe, uint16_t productId, uint16_t vendorId) {
    probe.CloseIapDevice();
    // A failure flag left by the previous bootloader must not count against the new one. The total
    // stays 0 until the caller knows what it will write.
    probe.ProgressState->OperationFailed = 0;
    RestartProgress(probe, 0);
    return probe.OpenIapDevice(productId, vendorId, kBootloaderWaitAttempts) == 0;
}

// Command 8's steps 1 to 5: information, store, verify, the two erases.
bool PrepareHidApplication(QZOffLoader& probe) {
    const FirmwareImage& app = HidAppImage();
    // A nonzero word from an earlier read is used again, and then the firmware key is not needed
    // here. Otherwise an unusable key ends the update before this function stores or erases
    // anything.
    if (ProbeInfoWord == 0) {
        uint8_t info[16];
        uint8_t plain[16];
        if (!probe.IapReadInfo(kHidInfoAddress, 4, info) ||
            !DecryptFirmwareImage(ReadFirmwareKey(), info, plain))
            return Fail(probe);
        ProbeInfoWord = uint32_t(plain[0]) | uint32_t(plain[1]) << 8 | uint32_t(plain[2]) << 16 |
                        uint32_t(plain[3]) << 24;
    }
    // Only the low byte of each word is sent: 0x1234 goes out as 0x34.
    if (!probe.IapStore(uint8_t(ProbeInfoWord), uint8_t(EmbeddedFirmwareVersion)) ||
        !probe.IapVerify(kHidVerifyAddress, app.crc, app.crcLength))
        return Fail(probe);
    // The application an earlier detection saw is about to be erased, so its result no longer
    // holds.
    g_probeKind = kProbeKindUndetected;
    RestartProgress(probe, app.size);
    // For the 0x164D0-byte image the second erase starts at 0x08009800 and covers 0x15CD0 bytes.
    return probe.IapEraseRange(kHidAppBase, kHidAppFirstPart) &&
           probe.IapEraseRange(kHidAppBase + kHidAppFirstPart, app.size - kHidAppFirstPart);
}

// The rest of the HID application: everything past its first 2 KB, then the first 2 KB, last.
bool WriteHidApplication(QZOffLoader& probe, bool pauses) {
    const FirmwareImage& app = HidAppImage();
    if (!probe.IapWriteData(kHidAppBase + kHidAppFirstPart, app.size - kHidAppFirstPart,
                            app.data + kHidAppFirstPart) ||
        !probe.IapEraseRange(kHidAppBase, kHidAppFirstPart))
        return false;
    if (pauses)
        platform::SleepMs(50);
    if (!probe.IapWriteData(kHidAppBase, kHidAppFirstPart, app.data))
        return false;
    // The result is not looked at; whether the new version appears on the bus decides the outcome.
    probe.IapRunApplication();
    return AwaitApplication(probe, uint32_t(EmbeddedFirmwareVersion));
}

}  // namespace

// The last return also takes every mode not named before it, so mode 7 gets the kind 6 image with
// version 10. The image pointer refers to a static descriptor and outlives the plan.
BulkUpdatePlan BulkUpdatePlanForMode(int32_t mode) {
    if (mode == 8 || mode == 9)
        return {&BulkAppImageKind8(), 2, 1000, 0x048B};
    if (mode == 6)
        return {&BulkAppImageOther(), 3, 0, 0x038A};
    return {&BulkAppImageKind6(), 10, 0, 0x048A};
}

void OpUpgradeFirmwareLegacy(QZOffLoader& probe, const FirmwareUpdateOutput& out) {
    const FirmwareImage& app = LegacyAppImage();
    RestartProgress(probe, app.size);
    if (!probe.IapErase(kLegacyAppBase, app.size, kHidPage, IAP_CMD_ERASE))
        return;
    Detail(out, kReady);
    platform::SleepMs(50);
    if (!probe.IapWriteBlocks(kLegacyAppBase, app.size, app.data, IAP_CMD_WRITE))
        return;
    probe.IapSendCommand(IAP_CMD_RUN);
    // The result can be dropped: on failure the message has been shown and the flag set.
    AwaitApplication(probe, app.version);
}

void OpUpgradeFirmwareApp(QZOffLoader& probe, const FirmwareUpdateOutput& out) {
    if (!PrepareHidApplication(probe))
        return;
    Detail(out, kReady);
    platform::SleepMs(50);
    WriteHidApplication(probe, false);
}

void OpUpgradeFirmwareTwoStep(QZOffLoader& probe, const FirmwareUpdateOutput& out) {
    const FirmwareImage& loader = Iap2LoaderImage();
    // The loader's 0x4810 bytes round up to ten pages of 0x800, which end at 0x08009000, exactly
    // where the HID application begins.
    if (!probe.IapErase(kLegacyAppBase, loader.size, kHidPage, IAP_CMD_ERASE))
        return;
    RestartProgress(probe, loader.size);
    // Raised while the loader is written, because finishing it completes only the first of two
    // steps; lowered again before step 2.
    probe.ProgressState->MorePhases = 1;
    Detail(out, "Please DO NOT disconnect from PC in step 1.");
    platform::SleepMs(50);
    if (!probe.IapWriteBlocks(kLegacyAppBase, loader.size, loader.data, IAP_CMD_WRITE)) {
        ShowMessageText("IAP2 Download failed!");
        Fail(probe);
        return;
    }
    // Does not end the update: the search for the restarted loader below decides whether it goes
    // on.
    if (!probe.IapSendCommand(IAP_CMD_RUN))
        ShowMessageText("IAP2 Reset failed!");
    probe.ProgressState->ProgressDone = 0;
    probe.ProgressState->ProgressPercent = 0;
    probe.ProgressState->MorePhases = 0;
    Detail(out, "Please DO NOT disconnect from PC in step 2.");
    if (!ReopenBootloader(probe, 0x808A, out.vendorId)) {
        Fail(probe);
        return;
    }
    if (!PrepareHidApplication(probe))
        return;
    platform::SleepMs(50);
    WriteHidApplication(probe, true);
}

void OpUpgradeFirmwareBulk(QZOffLoader& probe, const FirmwareUpdateOutput& out, int32_t mode) {
    const BulkUpdatePlan plan = BulkUpdatePlanForMode(mode);
    if (plan.pauseMs > 0)
        platform::SleepMs(plan.pauseMs);
    // Sent to the device as first opened; the image itself goes to the bootloader that is reopened
    // after the wait.
    if (!probe.IapWriteAppVersion(uint8_t(BulkFirmwareVersion), plan.newVersion))
        return;
    probe.ProgressState->ProgressDone = 0;
    probe.ProgressState->ProgressPercent = 0;
    probe.ProgressState->MorePhases = 0;
    platform::SleepMs(3000);
    if (!ReopenBootloader(probe, plan.productId, out.vendorId)) {
        ShowMessageText("Undetected Zorvek in firmware upgrade mode! (0x300)");
        Fail(probe);
        return;
    }
    const FirmwareImage& image = *plan.image;
    // Comes before the erase, so a refusal here leaves the application area untouched.
    if (!probe.IapWriteAppCrc(kBulkCrcAddress, image.crc, image.crcLength))
        return;
    RestartProgress(probe, image.size);
    if (!probe.IapErase(kBulkAppBase, image.size, kBulkPage, IAP_CMD_ERASE))
        return;
    Detail(out, kReady);
    if (!probe.IapWriteBlocks(kBulkAppBase, image.size, image.data, IAP_CMD_WRITE))
        return;
    probe.IapSendCommand(IAP_CMD_RUN);
    // Waits for the same version byte that was announced above, so the plan's byte has to agree
    // with what the written image reports.
    AwaitApplication(probe, plan.newVersion);
}

}  // namespace qz::maintenance
