#include "gui/worker/worker_owner.h"

#include <exception>
#include <utility>

#include "QZDap.h"
#include "platform/crash_report.h"
#include "platform/stop_request.h"
#include "targets/current_target.h"

namespace qz::gui {

WorkerOwner g_worker;

namespace {
// The program's own flag and the probe library's (a library of its own, with its own copy).
void ClearStopRequests() {
    platform::ClearStopRequest();
    QZDAP_ClearStopRequest();
}
}  // namespace

WorkerResult JudgeWorkerResult(bool stopAsked, bool operationFailed, bool threwException) {
    if (stopAsked)
        return WorkerResult::Stopped;
    if (operationFailed || threwException)
        return WorkerResult::Failed;
    return WorkerResult::Succeeded;
}

WorkerOwner::~WorkerOwner() {
    StopAndJoin();
}

void WorkerOwner::Start(std::unique_ptr<base_thread> worker) {
    StopAndJoin();
    ClearStopRequests();
    stopAsked_ = false;
    worker_ = std::move(worker);
    progress_ = worker_->Progress();
    if (worker_->Inputs.host)
        worker_->Host().ResumeWaiting();
    result_ = WorkerResult::Running;
    base_thread* run = worker_.get();
    thread_ = std::thread([this, run] {
        platform::InstallCrashStackOnThisThread();
        // A new target object made during the run (a swap through none included) reports here.
        ProgressBlockHold hold(run->Progress());
        bool threw = false;
        try {
            run->Run();
        } catch (...) {
            threw = true;
        }
        if (threw && run->Inputs.host) {
            try {
                run->Host().ShowBox("Thread Error!");
            } catch (...) {
                // Nothing more can be shown: the result says failed.
            }
        }
        const bool failed = run->Progress() && run->Progress()->OperationFailed.load() != 0;
        result_ = JudgeWorkerResult(stopAsked_.load(), failed, threw);
    });
}

bool WorkerOwner::Running() const {
    return result_.load() == WorkerResult::Running;
}

WorkerResult WorkerOwner::Result() const {
    return result_.load();
}

std::shared_ptr<ProgressBlock> WorkerOwner::Progress() const {
    return progress_;
}

void WorkerOwner::RequestStop() {
    if (!Running())
        return;
    stopAsked_ = true;
    platform::RequestStop();
    // The probe library keeps a stop flag of its own: without it a wait for a probe that stopped
    // answering would go on to its end after the user asked to stop.
    QZDAP_RequestStop();
    if (worker_ && worker_->Inputs.host)
        worker_->Host().StopWaiting();
}

void WorkerOwner::Join() {
    if (thread_.joinable())
        thread_.join();
    worker_.reset();
    // A stop asked as the run ended must not fail the next operation of the user-interface thread.
    ClearStopRequests();
}

void WorkerOwner::StopAndJoin() {
    RequestStop();
    Join();
}

}  // namespace qz::gui
