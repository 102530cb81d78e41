/*
 * Works out whether the attached probe is running normally or already sits in a bootloader, brings
 * it there where needed, and runs the matching upgrade. OnZorvekUpdateFirmware puts a fresh
 * QZOffLoader into CurrentTarget, DecideFirmwareUpdateMode turns what answers on USB into a mode
 * number, and after a Yes that number selects a starter. The starters share RunOnBootloader, which
 * replaces the target again, opens the loader by product id and hands the job to the worker.
 * ProbeUSBType and g_probeKind carry the decision into the confirmation text, so they have to be
 * set before the question.
 */
#include "gui/probesession/firmware_update_command.h"

#include <memory>

#include "QZDap.h"
#include "gui/maintenance/firmware_key.h"
#include "gui/maintenance/firmware_update_worker.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/qz_off_loader.h"
#include "gui/probesession/frame_globals.h"
#include "gui/probesession/probe_detection.h"
#include "platform/sleep.h"
#include "probe/probe_settings.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

using maintenance::BulkFirmwareVersion;
using maintenance::g_probeKind;
using maintenance::ProbeInfoWord;
using maintenance::QZOffLoader;
namespace text = firmware_update_text;

constexpr uint32_t kBulkResetPauseMs = 3000;
constexpr int32_t kBulkKind6 = 6;
constexpr int32_t kBulkKind8 = 8;
constexpr uint32_t kNewestBulkKind6 = 10;
constexpr uint32_t kNewestBulkKind8 = 2;
constexpr uint32_t kFirstSecondGeneration = 9;
constexpr const char* kUpgradeText = "Upgrading Zorvek firmware";
constexpr const char* kPreparing = "Preparing....";

constexpr uint16_t kFirstGenerationLoader = 0x028A;
constexpr uint16_t kSecondGenerationLoader = 0x808A;

// Puts the lowest byte first whatever the host's byte order: 8A 02 00 00 gives 0x28A. Widening
// before the shift keeps the top byte out of a signed int's sign bit.
uint32_t Le32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// Closes a bootloader the current target still holds, and makes a fresh probe-maintenance
// object the current target.
QZOffLoader& ReplaceTarget() {
    // The cast gives null for a plain or empty target, so only a QZOffLoader is closed, and that
    // while it can still be reached.
    if (auto* old = dynamic_cast<QZOffLoader*>(CurrentTarget.get()))
        old->CloseIapDevice();
    auto probe = std::make_unique<QZOffLoader>();
    // Taken before the move, which empties the unique_ptr. It refers to the object CurrentTarget
    // now holds, so fetch a new reference after any later replacement.
    QZOffLoader& ref = *probe;
    ReplaceCurrentTarget(std::move(probe));
    return ref;
}

// The current target as the probe-maintenance object the command made.
QZOffLoader& CurrentProbe() {
    // The cast is unchecked: CurrentTarget must already hold a QZOffLoader, which
    // OnZorvekUpdateFirmware ensures by calling ReplaceTarget before the decision.
    return static_cast<QZOffLoader&>(*CurrentTarget);
}

maintenance::FirmwareUpdateOutput OutputFor(const WorkerTexts& texts) {
    maintenance::FirmwareUpdateOutput out;
    out.vendorId = BootloaderVendorId();
    out.SetDetailText = texts.setDetail;
    return out;
}

// Both disconnecting steps need the old object, so the target is swapped after them. The refresh
// comes last and thus meets the plain target; it is tested first because calling an empty
// std::function throws.
void CleanUp(MaintenanceUi& ui) {
    if (auto* probe = dynamic_cast<QZOffLoader*>(CurrentTarget.get())) {
        probe->CloseIapDevice();
    }
    // A normal probe the decision opened is closed with it: its next user opens it again.
    if (CurrentTarget)
        CurrentTarget->DisconnectProbe();
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
    if (ui.refreshProperties)
        ui.refreshProperties();
}

// The update with the probe-firmware checks off: the first-generation bootloader only.
void UpdateWithChecksOff(MaintenanceUi& ui) {
    QZOffLoader& probe = ReplaceTarget();
    // One attempt is enough here: nothing has reset the probe, so there is no reappearing device
    // to wait for.
    if (probe.OpenIapDevice(kFirstGenerationLoader, BootloaderVendorId(), 1) != 0) {
        ui.message(text::kUndetected);
        return;
    }
    if (!ui.askYesNo(text::kConfirmLegacy))
        return;
    probe.ProgressState->MorePhases = 0;
    // The body holds probe by reference. That works because runWorker returns only when the worker
    // has ended, and the loader is closed after that.
    ui.runWorker(kOpUpgradeFirmwareLegacy, "Upgrading Zorvek Firmware version ", kPreparing,
                 [&probe](const WorkerTexts& texts) {
                     maintenance::OpUpgradeFirmwareLegacy(probe, OutputFor(texts));
                 });
    probe.CloseIapDevice();
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
    if (ui.refreshProperties)
        ui.refreshProperties();
}

// A normal HID probe: its layout, generation and firmware decide.
int32_t DecideForHidProbe(MaintenanceUi& ui, QZOffLoader& probe) {
    uint8_t word[4] = {};
    // Without the marker word the layout cannot be judged, so the run ends with the replug
    // instructions. ProbeInfoWord is still refreshed, from a buffer that starts zeroed.
    if (!probe.ReadProbeMemory(kProbeLayoutMarkerAddress, 4, word)) {
        ProbeInfoWord = 0;
        uint8_t info[4] = {};
        probe.ReadProbeMemory(kProbeInfoBlockAddress, 4, info);
        ProbeInfoWord = Le32(info);
        ui.message(text::kPerformAgain);
        return kModeHandled;
    }
    // Another marker means the first layout. Returning 1 makes the caller show the same box as
    // when no probe is found.
    if (Le32(word) != kProbeLayoutMarker) {
        g_probeNewLayout = 0;
        return 1;
    }
    g_probeNewLayout = 1;
    uint8_t block[16] = {};
    if (!probe.ReadProbeMemory(kProbeInfoBlockAddress, 16, block)) {
        ui.message(text::kFailReadInfo);
        return kModeHandled;
    }
    // The generation is the fourth word of the block, bytes 12 to 15. The version is zeroed before
    // its read so that a failure does not leave an earlier probe's number.
    g_probeGeneration = Le32(block + 12);
    g_probeFirmwareVersion = 0;
    uint8_t version[4] = {};
    if (probe.ReadProbeMemory(kProbeVersionAddress, 4, version))
        g_probeFirmwareVersion = Le32(version);
    // Below 9 only the key is set, and the user must replug with the button held and start the
    // command again. From 9 up the code switches the probe itself.
    if (g_probeGeneration < kFirstSecondGeneration) {
        ui.message(probe.SetProbeKey() ? text::kPerformAgain : text::kFailSetKey);
        return kModeHandled;
    }
    // Upgrade mode is requested first, then the reset. Both happen before the user is asked, and
    // StartIap2Upgrade later waits for the loader to appear.
    if (!probe.SetProbeUpgradeMode()) {
        ui.message(text::kFailUpgradeMode);
        return kModeHandled;
    }
    if (!probe.ResetProbe()) {
        ui.message(text::kFailReset);
        return kModeHandled;
    }
    return 3;
}

// No normal probe: the bootloaders by product id, one look each; the first found decides.
int32_t DecideForBootloader(MaintenanceUi& ui) {
    // CurrentTarget changes here, so the probe reference held by DecideFirmwareUpdateMode must not
    // be used after this call.
    QZOffLoader& probe = ReplaceTarget();
    const uint16_t vendorId = BootloaderVendorId();
    struct Candidate {
        uint16_t productId;
        int32_t usbType;
        int32_t mode;
        bool kind8;
    };
    // The row order is the priority: with loaders 0x028A and 0x048B both attached, the first gives
    // mode 2 and the search stops.
    static constexpr Candidate kCandidates[] = {
        {kFirstGenerationLoader, 0, 2, false},
        {kSecondGenerationLoader, 0, 3, false},
        {0x0697, 1, 5, false},
        {0x038A, 1, 6, false},
        {0x048A, 1, 7, false},
        {0x0698, 1, 8, true},
        {0x048B, 1, 9, true},
    };
    for (const Candidate& c : kCandidates) {
        // None, or several with one id (their message shown): the search goes on. A device found
        // whose reports the protocol cannot use decides all the same; it stays closed, so its
        // commands say "Please open device first!".
        if (probe.OpenIapDevice(c.productId, vendorId, 1) != 0)
            continue;
        ProbeUSBType = c.usbType;
        if (c.kind8)
            g_probeKind = kBulkKind8;
        if (c.productId != kSecondGenerationLoader)
            return c.mode;
        // This loader is also asked for its version: 9 gives mode 3, while 8 has its key set and
        // ends with a message. A failed query returns 0, which ends the command without a
        // question.
        uint32_t version = 0;
        if (!probe.IapGetVersion(version))
            return 0;
        if (version >= kFirstSecondGeneration)
            return 3;
        ui.message(probe.IapSetKey() ? text::kPerformAgain : text::kFailSetKey);
        return kModeHandled;
    }
    return 1;
}

std::string VersionText() {
    // The bulk numbers repeat kNewestBulkKind8 and kNewestBulkKind6 as text, so a change to either
    // constant has to be made here too.
    if (ProbeUSBType == 0)
        return std::to_string(maintenance::EmbeddedFirmwareVersion);
    return g_probeKind == kBulkKind8 ? "2" : "10";
}

// Runs one worker command on a freshly opened bootloader; the starters' common part.
bool RunOnBootloader(MaintenanceUi& ui, const std::string& operation, uint16_t productId,
                     const char* notFound, int32_t command,
                     const std::function<void(QZOffLoader&, const WorkerTexts&)>& work) {
    QZOffLoader& probe = ReplaceTarget();
    // The long wait gives a probe that was just reset time to come back under the loader's product
    // id.
    if (probe.OpenIapDevice(productId, BootloaderVendorId(), maintenance::kBootloaderWaitAttempts) != 0) {
        ui.message(notFound);
        return false;
    }
    probe.ProgressState->MorePhases = 0;
    ui.runWorker(command, operation, kPreparing,
                 [&probe, &work](const WorkerTexts& texts) { work(probe, texts); });
    probe.CloseIapDevice();
    // Closing the device leaves the object in CurrentTarget, so its progress state can still be
    // read.
    return probe.ProgressState->OperationFailed == 0;
}

}  // namespace

uint16_t BootloaderVendorId() {
    return probe::ProbeVendorId();
}

bool IsBulkFirmwareOutdated(QZOffLoader& probe, bool ask) {
    if (!ask)
        return true;
    // Kind 6 at version 9 is outdated and at 10 is not; for kind 8 the limit is 2. Other kinds
    // give false.
    probe.GetProbeFirmwareVersion(BulkFirmwareVersion);
    return (g_probeKind == kBulkKind6 && BulkFirmwareVersion < kNewestBulkKind6) ||
           (g_probeKind == kBulkKind8 && BulkFirmwareVersion < kNewestBulkKind8);
}

int32_t DecideFirmwareUpdateMode(MaintenanceUi& ui) {
    QZOffLoader& probe = CurrentProbe();
    if (!probe.AttachProbe())
        return DecideForBootloader(ui);
    ProbeUSBType = HIDDev_GetUSBType();
    if (ProbeUSBType == 1) {
        // The query supplies the old-version byte the bulk bootloader is told; the mode follows
        // the probe's kind, so an outdated kind-8 probe gets its own image.
        IsBulkFirmwareOutdated(probe, true);
        // The query's answer is not used, so a kind-6 probe already at version 10 still gets mode
        // 5 and the question.
        if (g_probeKind == kBulkKind6)
            return 5;
        return g_probeKind == kBulkKind8 ? 8 : 0;
    }
    if (ProbeUSBType == 0)
        return DecideForHidProbe(ui, probe);
    return 0;
}

bool StartTwoStepUpgrade(MaintenanceUi& ui, const std::string& operation) {
    return RunOnBootloader(ui, operation, kFirstGenerationLoader,
                           "Undetected Zorvek in firmware upgrade mode! (0x100)", kOpUpgradeFirmwareTwoStep,
                           [](QZOffLoader& probe, const WorkerTexts& texts) {
                               maintenance::OpUpgradeFirmwareTwoStep(probe, OutputFor(texts));
                           });
}

bool StartIap2Upgrade(MaintenanceUi& ui, const std::string& operation) {
    return RunOnBootloader(ui, operation, kSecondGenerationLoader,
                           "Undetected Zorvek in firmware upgrade mode! (0x200)", kOpUpgradeFirmwareApp,
                           [](QZOffLoader& probe, const WorkerTexts& texts) {
                               maintenance::OpUpgradeFirmwareApp(probe, OutputFor(texts));
                           });
}

bool StartBulkProbeUpgrade(MaintenanceUi& ui, const std::string& operation, int32_t mode) {
    const maintenance::BulkUpdatePlan plan = maintenance::BulkUpdatePlanForMode(mode);
    if (mode == 8 || mode == 9)
        g_probeKind = kBulkKind8;
    else if (mode == 5 || mode == 7)
        g_probeKind = kBulkKind6;
    const bool ok =
        RunOnBootloader(ui, operation, plan.productId, "Undetected Zorvek in firmware upgrade mode! (0x300)",
                        kOpUpgradeFirmwareBulk, [mode](QZOffLoader& probe, const WorkerTexts& texts) {
                            maintenance::OpUpgradeFirmwareBulk(probe, OutputFor(texts), mode);
                        });
    // The result is stored first because a bulk connection is closed after success and failure
    // alike.
    if (HIDDev_GetUSBType() == 1)
        HIDDev_Close();
    return ok;
}

void OnZorvekUpdateFirmware(MaintenanceUi& ui) {
    // Without a settings object the normal path runs. The other path does its own tidying, hence
    // the return before CleanUp.
    if (g_settings && g_settings->FWUpdateFlag != 0) {
        UpdateWithChecksOff(ui);
        return;
    }
    ReplaceTarget();
    const int32_t mode = DecideFirmwareUpdateMode(ui);
    // Modes -1 and 0 match neither branch and go straight to CleanUp, so the question appears only
    // from mode 2 up.
    if (mode == 1) {
        ui.message(text::kUndetected);
    } else if (mode >= 2 && ui.askYesNo(std::string(text::kConfirmPrefix) + VersionText() + "?")) {
        switch (mode) {
            case 2:
                StartTwoStepUpgrade(ui, "Upgrading Zorvek firmware in two steps");
                break;
            case 3:
                StartIap2Upgrade(ui, kUpgradeText);
                break;
            case 5:
            case 8:
                // Modes 5 and 8 start from a running probe: arm it, reset it, then pause 3000 ms
                // before looking for the loader. CurrentProbe is still the object the decision
                // attached, since that path never replaced the target.
                if (!CurrentProbe().SetProbeUpgradeModeBulk()) {
                    ui.message(text::kFailSetKey);
                    break;
                }
                if (!CurrentProbe().ResetProbe()) {
                    ui.message(text::kFailReset);
                    break;
                }
                platform::SleepMs(kBulkResetPauseMs);
                StartBulkProbeUpgrade(ui, kUpgradeText, mode);
                break;
            // Modes 6, 7 and 9 were found as loaders already, so arming, reset and pause are
            // skipped.
            default:
                StartBulkProbeUpgrade(ui, kUpgradeText, mode);
                break;
        }
    }
    CleanUp(ui);
}

}  // namespace qz::gui
