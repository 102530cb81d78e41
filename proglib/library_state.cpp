#include "proglib/library_state.h"

#include <mutex>
#include <utility>

#include "targets/target_globals.h"

namespace zorlib {

int32_t McuDllLoadOutsideFlag = 0;
std::map<int32_t, const char*> ProbeList;
int32_t ProbeCount = 0;

namespace {

std::mutex& PublishLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<ProgressBlock>& Published() {
    static std::shared_ptr<ProgressBlock> block;
    return block;
}

// The programming library's debug clock differs from the window program's.
const bool kClockSet = [] {
    TargetClockHz = kProgrammingLibraryClockHz;
    return true;
}();

}  // namespace

void SetCurrentTarget(std::unique_ptr<QZ32MCU> target) {
    std::shared_ptr<ProgressBlock> block = target ? target->ProgressState : nullptr;
    // Pollers keep reading the old block (the published pointer holds it) until the new one is in
    // place, so they see the old texts or the new ones, never a freed block.
    CurrentTarget = std::move(target);
    std::lock_guard<std::mutex> guard(PublishLock());
    Published() = std::move(block);
}

std::shared_ptr<ProgressBlock> PublishedProgress() {
    std::lock_guard<std::mutex> guard(PublishLock());
    return Published();
}

}  // namespace zorlib
