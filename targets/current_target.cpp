/*
 * Swaps the process's target object while other threads follow its progress. Readers never go
 * through CurrentTarget; they get a shared pointer copied under the lock, so their block stays
 * alive when the object behind it is destroyed.
 */
#include "targets/current_target.h"

#include <mutex>
#include <utility>

#include "targets/target_globals.h"

namespace {

struct BlockInUse {
    std::mutex lock;
    std::shared_ptr<ProgressBlock> current;  // the current object's block
    std::shared_ptr<ProgressBlock> held;     // a run's block (ProgressBlockHold)
};

BlockInUse& InUse() {
    static BlockInUse state;
    return state;
}

}  // namespace

void ReplaceCurrentTarget(std::unique_ptr<QZ32MCU> target) {
    BlockInUse& state = InUse();
    std::shared_ptr<ProgressBlock> block;
    {
        std::lock_guard guard(state.lock);
        block = CurrentTarget ? CurrentTarget->ProgressState : state.held;
    }
    // Taken over before the object becomes current: no reader sees the object with another block.
    if (target && block) {
        target->ProgressState = block;
    }
    // Copied before the move, which empties target and destroys the old object.
    std::shared_ptr<ProgressBlock> published = target ? target->ProgressState : nullptr;
    CurrentTarget = std::move(target);
    std::lock_guard guard(state.lock);
    state.current = std::move(published);
}

std::shared_ptr<ProgressBlock> ProgressBlockInUse() {
    BlockInUse& state = InUse();
    std::lock_guard guard(state.lock);
    return state.current ? state.current : state.held;
}

ProgressBlockHold::ProgressBlockHold(std::shared_ptr<ProgressBlock> block) {
    BlockInUse& state = InUse();
    std::lock_guard guard(state.lock);
    state.held = std::move(block);
}

ProgressBlockHold::~ProgressBlockHold() {
    BlockInUse& state = InUse();
    std::lock_guard guard(state.lock);
    // Drops only the hold's own reference; an object that took the block over keeps it alive.
    state.held.reset();
}
