/*
 * Writes the offline image chosen in a dialog into the probe itself. What the write needs from the
 * current target is copied first, because that target is then replaced by a maintenance object,
 * which is attached and given the chosen part's values. A worker does the write behind the
 * progress dialog, and ReleaseProbe then closes the probe and puts a plain target in place. The
 * order of these steps matters, since some values belong to the probe and others to the chosen
 * part.
 */
#include "gui/probesession/update_file_command.h"

#include <memory>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "gui/maintenance/offline_image_writer.h"
#include "gui/maintenance/offline_selection.h"
#include "gui/maintenance/probe_globals.h"
#include "gui/maintenance/qz_off_loader.h"
#include "gui/probesession/frame_globals.h"
#include "platform/probe_settings_file.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

using maintenance::QZOffLoader;
namespace text = update_file_command_text;

maintenance::OfflineImageOptions OptionsFor(const QZOffLoader& probe) {
    maintenance::OfflineImageOptions options;
    // Without settings these fields keep the defaults of OfflineImageOptions; the part number and
    // series code are set either way.
    if (g_settings) {
        options.OfflineReadProtect = g_settings->OfflineReadProtect;
        options.OfflineDownloadLimitFlag = g_settings->OfflineDownloadLimitFlag;
        options.OfflineDownloadLimitValue = g_settings->OfflineDownloadLimitValue;
        options.OffLineLoaderEraseOption = g_settings->OffLineLoaderEraseOption;
        options.ProgramSpeed = g_settings->ProgramSpeed;
    }
    options.SpecificPartNo = maintenance::SpecificPartNo;
    options.SeriesCode = probe.SeriesCode;
    return options;
}

// Closes the probe and leaves a plain target; false (the object stays) when the probe would not
// close.
bool ReleaseProbe(MaintenanceUi& ui) {
    // CurrentTarget is used unchecked: callers get here only after making the maintenance object
    // current.
    if (CurrentTarget->DisconnectProbe() == 0) {
        ui.message(text::kDisconnectFailed);
        return false;
    }
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
    return true;
}

}  // namespace

void OnZorvekUpdateFile(MaintenanceUi& ui, const std::function<void()>& runDialog) {
    runDialog();
    if (maintenance::DownloadFileMap.empty() || !CurrentTarget)
        return;
    // Copied by value, like the regions, series code and option size below, because
    // ReplaceCurrentTarget takes this target's place.
    const uint32_t partIds[2] = {CurrentTarget->MCUIdWords[0], CurrentTarget->MCUIdWords[1]};
    if (!ui.askYesNo(text::kConfirmSave))
        return;

    const std::vector<FlashRegion> regions = CurrentTarget->FlashRegions;
    const int32_t seriesCode = CurrentTarget->SeriesCode;
    const int32_t optionBytes = CurrentTarget->OPTBytesSize;
    // The selection outlives the dialog's target; the probe-maintenance object empties it when it
    // goes after the write.
    auto owned = std::make_unique<QZOffLoader>();
    // Moving the unique_ptr hands over ownership but leaves the object where it is, so this
    // reference holds until ReleaseProbe replaces the target.
    QZOffLoader& probe = *owned;
    ReplaceCurrentTarget(std::move(owned));
    if (!probe.AttachProbe()) {
        ui.message(text::kConnectFailed);
        return;
    }
    probe.InitProbeMcu();
    // Read after InitProbeMcu and before LoadChipParameters, so that the job gets the probe's own
    // flash end, not one belonging to the chosen part.
    const uint32_t probeFlashEnd = probe.FlashEnd;
    probe.SeriesCode = seriesCode;
    probe.OPTBytesSize = optionBytes;
    if (QZ32MCU_InitParaByMCUID(partIds) == 0) {
        // Without the chosen part the image would carry the probe's own part number: nothing is
        // written.
        ui.message(text::kPartNoFailed);
        ReleaseProbe(ui);
        return;
    }
    probe.LoadChipParameters();
    probe.FlashRegions = regions;

    maintenance::OfflineImageJob job;
    const bool enciphered = maintenance::g_probeKind == 6 || maintenance::g_probeKind == 8;
    job.layout = enciphered ? maintenance::OfflineLayout::EncipheredDataInStorage
                            : maintenance::OfflineLayout::WholeImageInFlash;
    job.options = OptionsFor(probe);
    job.probeFlashEnd = probeFlashEnd;
    job.probeKind = maintenance::g_probeKind;
    job.keys = maintenance::OfflineDataSettingsFrom(platform::ReadProbeSettingsFile(ProgramDirectory()));

    // Marks 100 % as the end of a phase, not of the whole operation, while the worker runs;
    // cleared again once runWorker returns.
    probe.ProgressState->MorePhases = 1;
    // The lambda holds probe and job by reference, so runWorker must not return before the worker
    // is done with them.
    ui.runWorker(enciphered ? kOpUpdateOfflineFileEncrypted : kOpUpdateOfflineFile,
                 "Erasing Offline-Loader Necessary Pages", "Erasing....", [&](const WorkerTexts& texts) {
                     maintenance::OfflineWriterOutput out;
                     out.ShowOutput = texts.showOutput;
                     out.ShowMessage = [](const std::string& message) { ShowMessageText(message.c_str()); };
                     out.SetTexts = texts.setTexts;
                     maintenance::OfflineHeaderBytes header{};
                     maintenance::WriteOfflineImage(probe, job, out, header);
                 });
    probe.ProgressState->MorePhases = 0;
    ReleaseProbe(ui);
}

}  // namespace qz::gui
