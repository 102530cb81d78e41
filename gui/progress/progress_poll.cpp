#include "gui/progress/progress_poll.h"

#include <cstdio>

namespace qz::gui {

void ProgressPoll::Open() {
    copies_ = PolledProgress{};
    verdict_ = false;
    closeRequested_ = false;
}

void ProgressPoll::Copy(const ProgressBlock& block) {
    const int32_t failed = block.OperationFailed.load();
    // Any other value is not a state the operations set: the dialog keeps what it showed.
    if (failed != 0 && failed != 1)
        return;
    copies_.OperationFailed = failed;
    copies_.ProgressPercent = block.ProgressPercent.load();
    copies_.ContinuousMode = block.ContinuousMode.load();
    copies_.MorePhases = block.MorePhases.load();
}

void ProgressPoll::ShowVerdict(bool succeeded, const std::string& operation, int64_t elapsedMs,
                               ProgressDisplay& display, bool workerEnded) {
    verdict_ = true;
    display.StopTimer();
    // The whole time the operation took: a run shorter than a tick would otherwise leave the
    // opening placeholder.
    display.ShowElapsed(FormatElapsed(elapsedMs));
    if (succeeded) {
        // Another position first: a width that does not change paints nothing.
        display.SetBarPos(99);
        display.SetBarColour(kBarDone);
        display.SetBarPos(100);
        display.ShowDetail(operation + kSucceededSuffix);
    } else {
        display.SetBarColour(kBarFailed);
        display.SetBarPos(99);
        display.SetBarPos(100);
        // Only an ended worker leaves the probe free to be asked.
        const std::string cause = workerEnded && failureCause_ ? failureCause_() : std::string();
        display.ShowDetail(operation + kFailedSuffix + (cause.empty() ? "" : "\n" + cause));
    }
    display.EnableOk();
}

void ProgressPoll::Tick(ProgressBlock* block, WorkerPhase worker, int64_t elapsedMs,
                        const std::string& operation, const std::string& detail, ProgressDisplay& display) {
    if (verdict_)
        return;
    if (block != nullptr)
        Copy(*block);
    switch (worker) {
        case WorkerPhase::Running:
            break;
        case WorkerPhase::None:
            // Nothing runs that could report an end: the block's own state is all there is.
            if (closeRequested_) {
                display.StopTimer();
                display.EndWithCancel();
                return;
            }
            if (copies_.OperationFailed != 0) {
                ShowVerdict(false, operation, elapsedMs, display);
                return;
            }
            if (copies_.ProgressPercent == 100 && copies_.MorePhases == 0) {
                ShowVerdict(true, operation, elapsedMs, display);
                return;
            }
            break;
        case WorkerPhase::Succeeded:
        case WorkerPhase::Failed:
        case WorkerPhase::Stopped:
            if (closeRequested_) {
                display.StopTimer();
                display.EndWithCancel();
                return;
            }
            ShowVerdict(worker == WorkerPhase::Succeeded, operation, elapsedMs, display, true);
            return;
    }

    const int32_t percent = copies_.ProgressPercent;
    if (copies_.OperationFailed != 0) {
        // Reported while the worker still runs: red, and the poll goes on until it ends.
        display.SetBarColour(kBarFailed);
        display.SetBarPos(percent == 0 ? 1 : percent - 1);
        display.SetBarPos(percent);
        return;
    }
    if (copies_.ContinuousMode != 0) {
        // A failed cycle of continuous programming, before or after any of it ran (an empty
        // fixture is at 0 %, a known chip at 100 %): the whole bar red, the loop's texts current.
        if (copies_.MorePhases != 0) {
            display.ShowOperation(operation);
            display.ShowDetail(detail);
        }
        display.SetBarPos(99);
        display.SetBarColour(kBarFailed);
        display.SetBarPos(100);
        display.ShowElapsed(FormatElapsed(elapsedMs));
        return;
    }
    if (percent == 100) {
        if (copies_.MorePhases != 0) {
            display.ShowOperation(operation);
            display.ShowDetail(detail);
        }
        display.SetBarPos(100);
        display.SetBarPos(99);
        display.SetBarColour(kBarDone);
        display.SetBarPos(100);
        return;
    }
    display.SetBarColour(kBarRunning);
    display.SetBarPos(percent);
    display.ShowElapsed(FormatElapsed(elapsedMs));
    if (block != nullptr)
        block->ElapsedSeconds = static_cast<float>(static_cast<double>(elapsedMs) / 1000.0);
}

bool ProgressPoll::RequestClose(WorkerPhase worker) {
    closeRequested_ = true;
    return worker != WorkerPhase::Running;
}

std::string ProgressPoll::FormatElapsed(int64_t elapsedMs) {
    char text[64];
    std::snprintf(text, sizeof text, "%0.3f s", static_cast<double>(elapsedMs) / 1000.0);
    return text;
}

void ResetProgressAfterClose(ProgressBlock& block) {
    block.ProgressDone = 0;
    block.ContinuousMode = 0;
    block.Update();
}

}  // namespace qz::gui
