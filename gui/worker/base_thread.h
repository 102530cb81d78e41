// The operation worker: one Target command run on its own thread while the progress dialog polls
// the run's progress block. It touches no widget: everything it shows goes through its host.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "gui/worker/worker_command.h"
#include "gui/worker/worker_host.h"
#include "imagefile/loaded_image.h"
#include "targets/progress_state.h"

class ZorvekSettings;
namespace qz::platform {
class DailyLog;
}

namespace qz::gui {

// A checked row of the page-selection dialog, taken on the user-interface thread at its OK.
struct PageRow {
    int32_t index = 0;   // the row's index, as the write-protection box names it
    uint32_t start = 0;  // first byte of the page
    uint32_t end = 0;    // last byte of the page (inclusive)
};

// What a command works on, taken on the user-interface thread when the worker is made: the worker
// reads no view and no list control.
struct WorkerInputs {
    std::shared_ptr<WorkerHost> host;  // must not be empty
    imagefile::LoadedImage image;      // command 2: the view's image (parts share their data)
    uint32_t readRangeStart = 0;       // command 4: both inclusive
    uint32_t readRangeEnd = 0;
    std::vector<PageRow> pages;              // command 1: the checked rows, first to last
    ZorvekSettings* settings = nullptr;      // command 2's serial-number settings; none: no number
    platform::DailyLog* dailyLog = nullptr;  // command 6: serial numbers written; none: not logged
};

class base_thread {
public:
    // Every Target handler's worker: clears OperationFailed of the run's progress block.
    base_thread(int32_t command, WorkerInputs inputs);
    // The page-selection dialog's OK with command 1: the progress block is left as the dialog set it.
    base_thread(int32_t command, std::vector<PageRow> pages, std::shared_ptr<WorkerHost> host);
    // The probe-sharing thread's base: no command.
    base_thread();
    virtual ~base_thread();
    base_thread(const base_thread&) = delete;
    base_thread& operator=(const base_thread&) = delete;

    // Runs the command (codes above 11 return at once). Called on the worker thread by WorkerOwner.
    virtual void Run();

    // The block this run reports on: that of CurrentTarget when the worker was made (a new target
    // object made during the run takes it over).
    const std::shared_ptr<ProgressBlock>& Progress() const { return progress_; }
    WorkerHost& Host() const { return *Inputs.host; }

    uint32_t MainThreadId = 0;  // the thread that made the worker (the user-interface thread)
    int32_t Command = -1;
    int32_t OfflineHeader[4] = {-1, -1, -1, -1};  // commands 5 and 11
    WorkerInputs Inputs;

private:
    std::shared_ptr<ProgressBlock> progress_;
};

// Commands 5 to 11 are built elsewhere: their module sets a body here before any worker runs one.
// A command without a body returns at once.
using WorkerCommandBody = std::function<void(base_thread& worker)>;
void SetWorkerCommandBody(int32_t command, WorkerCommandBody body);

}  // namespace qz::gui
