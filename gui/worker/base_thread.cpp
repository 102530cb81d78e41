/*
 * Chooses and runs the body of one worker command, and fixes the progress block when the worker is
 * made. Run looks the body up by command number, first among the functions named here, then in a
 * mutex-guarded table that other modules fill through SetWorkerCommandBody.
 */
#include "gui/worker/base_thread.h"

#include <array>
#include <mutex>
#include <thread>
#include <utility>

#include "gui/worker/worker_steps.h"
#include "targets/current_target.h"
#include "targets/target_globals.h"

namespace qz::gui {

namespace {

struct CommandBodies {
    std::mutex lock;
    // Indexed by the command number itself, hence the extra slot for the highest one.
    std::array<WorkerCommandBody, kLastWorkerCommand + 1> bodies;
};

CommandBodies& Bodies() {
    // Built on first use, so a module may register a body even during static initialisation.
    static CommandBodies table;
    return table;
}

WorkerCommandBody BodyOf(int32_t command) {
    switch (command) {
        case OpMassErase:
            return RunMassErase;
        case OpErasePages:
            return RunErasePages;
        case OpProgram:
            return RunProgram;
        case OpReadFullChip:
            return RunReadFullChip;
        case OpReadRange:
            return RunReadRange;
        case OpContinuousProgram:
            return RunContinuousProgram;
        default:
            break;
    }
    // Checked before the cast below, which would turn -1, the Command of a default-made worker,
    // into a huge index.
    if (command < 0 || command > kLastWorkerCommand)
        return {};
    CommandBodies& table = Bodies();
    std::lock_guard guard(table.lock);
    // Returns a copy, so the lock is released before the body runs and a long command blocks no
    // registration.
    return table.bodies[static_cast<size_t>(command)];
}

// The block the run reports on: the current object's (made on the user-interface thread, which
// alone swaps the object while no worker runs).
std::shared_ptr<ProgressBlock> RunBlock() {
    if (CurrentTarget)
        return CurrentTarget->ProgressState;
    if (auto block = ProgressBlockInUse())
        return block;
    // With neither a target nor a block in use, a fresh block gives the constructor something to
    // write to.
    return std::make_shared<ProgressBlock>();
}

uint32_t ThisThreadId() {
    // A hash cut to 32 bits: fit for comparing with another value made here, not the system's
    // thread number.
    return static_cast<uint32_t>(std::hash<std::thread::id>{}(std::this_thread::get_id()));
}

}  // namespace

void SetWorkerCommandBody(int32_t command, WorkerCommandBody body) {
    if (command <= OpReadRange || command > kLastWorkerCommand)
        return;  // commands 0 to 4 are this worker's own
    CommandBodies& table = Bodies();
    std::lock_guard guard(table.lock);
    table.bodies[static_cast<size_t>(command)] = std::move(body);
}

base_thread::base_thread(int32_t command, WorkerInputs inputs)
    : MainThreadId(ThisThreadId()), Command(command), Inputs(std::move(inputs)), progress_(RunBlock()) {
    progress_->OperationFailed = 0;
}

base_thread::base_thread(int32_t command, std::vector<PageRow> pages, std::shared_ptr<WorkerHost> host)
    : MainThreadId(ThisThreadId()), Command(command), progress_(RunBlock()) {
    Inputs.host = std::move(host);
    Inputs.pages = std::move(pages);
}

base_thread::base_thread() : MainThreadId(ThisThreadId()), progress_(RunBlock()) {}

base_thread::~base_thread() = default;

void base_thread::Run() {
    // An empty function tests false; calling it would throw std::bad_function_call.
    if (WorkerCommandBody body = BodyOf(Command))
        body(*this);
}

}  // namespace qz::gui
