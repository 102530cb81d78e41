// What the progress dialog shows on each tick of its 10 ms timer, without the toolkit: the copies
// of the progress block it polls, the bar's colour and position, the phase texts, the elapsed time
// and the verdict with the whole time taken. The verdict comes from the worker's result once the
// worker has ended, never from 100 % or a failure flag alone; a close request waits for the worker
// to end.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "targets/progress_state.h"

namespace qz::gui {

struct BarColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    bool operator==(const BarColour&) const = default;
};

inline constexpr BarColour kBarRunning{0, 0, 250};
inline constexpr BarColour kBarFailed{255, 0, 0};  // also continuous mode
inline constexpr BarColour kBarDone{0, 255, 0};    // a phase end and success

// The worker behind the dialog as the poll sees it.
enum class WorkerPhase {
    Running,
    Succeeded,
    Failed,
    Stopped,
    // No worker was started for this dialog (nothing will end it but the user).
    None,
};

// The dialog's side of the poll.
class ProgressDisplay {
public:
    virtual ~ProgressDisplay() = default;
    virtual void SetBarColour(BarColour colour) = 0;
    virtual void SetBarPos(int32_t pos) = 0;
    virtual void ShowOperation(const std::string& text) = 0;  // control 1005
    virtual void ShowDetail(const std::string& text) = 0;     // control 1006
    virtual void ShowElapsed(const std::string& text) = 0;    // control 1007
    virtual void StopTimer() = 0;
    virtual void EnableOk() = 0;
    // The dialog ends with Cancel (after a close request, once the worker has ended).
    virtual void EndWithCancel() = 0;
};

// The copies the poll keeps of the block's fields.
struct PolledProgress {
    int32_t OperationFailed = 0;
    int32_t ProgressPercent = 0;
    int32_t ContinuousMode = 0;
    int32_t MorePhases = 0;
};

inline constexpr const char* kSucceededSuffix = " Successfully!";
inline constexpr const char* kFailedSuffix = " Failed!";

class ProgressPoll {
public:
    // A new run: copies cleared, no verdict, no close request.
    void Open();
    // Asked at a failed verdict once the worker has ended: a cause the user must see there (the
    // probe left), shown on a line of its own under the verdict; empty: none.
    void SetFailureCause(std::function<std::string()> cause) { failureCause_ = std::move(cause); }

    // One timer tick. `block` may be null (no current target: the copies stay). `elapsedMs` is the
    // time since the dialog opened; `operation` and `detail` are the dialog's current texts.
    void Tick(ProgressBlock* block, WorkerPhase worker, int64_t elapsedMs, const std::string& operation,
              const std::string& detail, ProgressDisplay& display);

    // Esc or the close button (the caller has asked the worker to stop). True when the dialog may
    // end at once: nothing runs any more.
    bool RequestClose(WorkerPhase worker);
    bool CloseRequested() const { return closeRequested_; }
    bool VerdictShown() const { return verdict_; }
    const PolledProgress& Copies() const { return copies_; }

    // Formats the elapsed time as the dialog shows it ("%0.3f s").
    static std::string FormatElapsed(int64_t elapsedMs);

private:
    void Copy(const ProgressBlock& block);
    void ShowVerdict(bool succeeded, const std::string& operation, int64_t elapsedMs,
                     ProgressDisplay& display, bool workerEnded = false);

    PolledProgress copies_;
    bool verdict_ = false;
    bool closeRequested_ = false;
    std::function<std::string()> failureCause_;
};

// What a closing dialog leaves in the block: nothing done and no continuous mode.
void ResetProgressAfterClose(ProgressBlock& block);

}  // namespace qz::gui
