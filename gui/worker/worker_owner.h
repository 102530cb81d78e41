// g_worker: the one owner of the operation worker's thread. The user-interface thread starts a
// worker, asks it to stop, reads its result and joins it; the thread is never killed. At most one
// thread exists at a time.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

#include "gui/worker/base_thread.h"

namespace qz::gui {

enum class WorkerResult : int32_t {
    None,     // no worker started yet
    Running,  // Run has not returned
    Stopped,  // a stop was requested while it ran
    Failed,   // OperationFailed set as Run returned, or an exception left Run ("Thread Error!")
    Succeeded,
};

class WorkerOwner {
public:
    WorkerOwner() = default;
    ~WorkerOwner();
    WorkerOwner(const WorkerOwner&) = delete;
    WorkerOwner& operator=(const WorkerOwner&) = delete;

    // User-interface thread. Joins a previous thread (stopping it first when it still runs), clears
    // the stop request and starts `worker` on a new thread at once.
    void Start(std::unique_ptr<base_thread> worker);

    // Any thread.
    bool Running() const;
    WorkerResult Result() const;

    // User-interface thread (as every call below). The running (or last) worker's progress block;
    // empty before the first start.
    std::shared_ptr<ProgressBlock> Progress() const;

    // Asks a worker that still runs to stop: the stop flag (sleeps wake, the target code's polls,
    // loops and probe exchanges end at their next step), the probe library's own stop (a wait for
    // a reply ends at once) and the host's boxes answer at once.
    // Nothing when no thread runs.
    void RequestStop();
    // Waits for the thread to end and releases it (and the worker object); clears the stop requests.
    void Join();
    // The frame's close: RequestStop, then Join.
    void StopAndJoin();

private:
    std::thread thread_;
    std::unique_ptr<base_thread> worker_;
    std::shared_ptr<ProgressBlock> progress_;
    std::atomic<WorkerResult> result_{WorkerResult::None};
    std::atomic<bool> stopAsked_{false};
};

extern WorkerOwner g_worker;

// The result rule, as Run returns: a stop asked wins, then a failure or an exception.
WorkerResult JudgeWorkerResult(bool stopAsked, bool operationFailed, bool threwException);

}  // namespace qz::gui
