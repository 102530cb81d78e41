// Target > Continuous Program: the checks and the question before the loop, the loop (worker command
// 6) under the progress dialog, and the release of the loop's target object after it. The loop
// connects every chip itself and judges the image against each chip's series object, so the image
// is only checked for being there.
#include <memory>

#include "gui/probesession/frame_globals.h"
#include "gui/probesession/probe_detection.h"
#include "gui/targetmenu/target_menu.h"
#include "gui/worker/progress_texts.h"
#include "gui/worker/worker_command.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

constexpr const char* kContinuousQuestion =
    "The continuous programming will insecure the MCU if necessary,\r\nthe data will be erased at the same "
    "time!\r\nConfirm to do this, please click \"Yes\";\r\notherwise please click \"No\".";

void MakePlainTarget() {
    ReplaceCurrentTarget(std::make_unique<QZ32MCU>());
}

}  // namespace

void TargetMenu::OnTargetContinuousProgram() {
    if (g_checkProbeFirmware != 0 && g_firmwareAgeFlags != 0)
        ui_.Box(kOutdatedText);
    MakePlainTarget();
    ImageModel* view = ui_.ActiveView();
    if (view == nullptr || view->ImageStart == 0 || view->ImageSize == 0) {
        ui_.Box(kOpenFileFirst);
        return;
    }
    if (!ui_.AskYesNo(kContinuousQuestion))
        return;
    g_progressTexts.SetOperationText("Continuous Programming....");
    g_progressTexts.SetDetailText("Detecting MCU....");
    const bool serialNumbers = g_settings && g_settings->ProgramSN != 0;
    if (serialNumbers) {
        ui_.ShowNextSnField(true);
        if (g_log)
            g_log->Init();
    }
    // The block outlives the target objects: an earlier run's counts must not read as a verdict.
    const std::shared_ptr<ProgressBlock> block = ProgressBlockInUse();
    block->OperationFailed = 0;
    block->ProgressPercent = 0;
    block->MorePhases = 0;
    block->ContinuousMode = 0;

    WorkerInputs inputs;
    inputs.host = ui_.MakeWorkerHost(nullptr);
    inputs.image = ImageOf(*view);
    inputs.settings = g_settings.get();
    inputs.dailyLog = serialNumbers ? g_log.get() : nullptr;
    RunWorker(std::make_unique<base_thread>(OpContinuousProgram, std::move(inputs)));

    // The loop has ended (the dialog waits for it): its last chip, the loop's own object, is let go.
    if (CurrentTarget)
        CurrentTarget->DisconnectProbe();
    MakePlainTarget();
    TargetConnectState = 0;
    block->ContinuousMode = 0;
    ui_.ShowNextSnField(false);
}

}  // namespace qz::gui
