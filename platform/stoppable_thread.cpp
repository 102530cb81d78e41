/*
 * Runs one loop on a thread and ends it by flag, wake and join, in that order.
 */
#include "platform/stoppable_thread.h"

#include <system_error>

namespace qz::platform {

StoppableThread::~StoppableThread() {
    Stop();
}

bool StoppableThread::Start(std::function<void()> loop) {
    if (thread_.joinable())
        return false;
    // Reset only after the joinable check, so a refused start cannot cancel a stop under way.
    stop_ = false;
    try {
        thread_ = std::thread(std::move(loop));
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void StoppableThread::Stop(const std::function<void()>& wake) {
    stop_ = true;
    if (wake)
        wake();
    if (thread_.joinable())
        thread_.join();
}

}  // namespace qz::platform
