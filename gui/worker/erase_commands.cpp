// Commands 0 and 1: mass erase and the erase of the pages checked in the page-selection dialog.
#include "gui/worker/worker_steps.h"
#include "gui/worker/worker_text.h"
#include "platform/stop_request.h"
#include "targets/target_globals.h"

namespace qz::gui {

// The chip erase is one call with no steps to count, so success jumps straight to the finished
// state. Failure sets OperationFailed and leaves the totals as they were; both ends clear
// MorePhases.
void RunMassErase(base_thread& worker) {
    ProgressBlock& progress = *worker.Progress();
    WorkerHost& host = worker.Host();
    if (CurrentTarget->EraseChip()) {
        host.ShowOutput("Chip erasing successfully!");
        host.ShowOutput("Chip erasing time: " + SecondsText(progress.ElapsedSeconds));
        progress.ProgressTotal = 1;
        progress.MorePhases = 0;
        progress.ProgressDone = 100;
        progress.Update();
        return;
    }
    host.ShowOutput("Chip erasing failed!");
    progress.OperationFailed = 1;
    progress.MorePhases = 0;
}

// Stops at the first page that fails, so pages before it stay erased. ClosePageDialog is reached
// only when the whole list went through; an empty list gets there at once.
void RunErasePages(base_thread& worker) {
    ProgressBlock& progress = *worker.Progress();
    WorkerHost& host = worker.Host();
    progress.ProgressTotal += static_cast<int64_t>(worker.Inputs.pages.size());
    for (const PageRow& row : worker.Inputs.pages) {
        // A stop takes effect between pages and counts as a failed operation.
        if (platform::StopIsRequested()) {
            progress.OperationFailed = 1;
            return;
        }
        // The end address is inclusive: a row from 0x08000000 to 0x080003FF gives 0x400 bytes.
        const uint32_t length = row.end - row.start + 1;
        if (CurrentTarget->IsRangeWriteProtected(row.start, length)) {
            progress.OperationFailed = 1;
            host.ShowBox(FormatText("The Page %d has write protected!", row.index));
            return;
        }
        if (!CurrentTarget->ErasePageAt(row.start)) {
            host.ShowBox(FormatText("%08x erase failed!", row.start));
            progress.OperationFailed = 1;
            return;
        }
        progress.Add(1);
    }
    host.ClosePageDialog();
}

}  // namespace qz::gui
