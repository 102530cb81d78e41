/*
 * Prints a dot per period from its own thread while the long-write flag is set. BeginLongWrite and
 * EndDotLine switch that flag around a transfer, so the thread can outlive many transfers and stay
 * silent between them.
 */
#include "cli/progress_timer.h"

#include <system_error>

namespace qz::cli {

ProgressTimer::ProgressTimer(ConsoleOut& out, const std::atomic<bool>& longWriteFlag,
                             std::chrono::milliseconds period)
    : out_(out), longWriteFlag_(longWriteFlag), period_(period) {}

ProgressTimer::~ProgressTimer() {
    Stop();
}

bool ProgressTimer::Start() {
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void ProgressTimer::Stop() {
    {
        // Set under the lock Run waits with; otherwise the change could fall between its test and
        // its sleep, and the wake-up would be lost for a period.
        std::lock_guard<std::mutex> hold(lock_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void ProgressTimer::Run() {
    std::unique_lock<std::mutex> hold(lock_);
    while (!stop_) {
        // A timer period, not a fixed sleep: Stop ends the wait at once.
        if (wake_.wait_for(hold, period_, [this] { return stop_; }))
            break;
        if (longWriteFlag_.load())
            out_.Write(".");
    }
}

void BeginLongWrite(std::atomic<bool>& longWriteFlag, int64_t size) {
    if (size >= kLongWriteBytes)
        longWriteFlag = true;
}

void EndDotLine(std::atomic<bool>& longWriteFlag, ConsoleOut& out) {
    if (longWriteFlag.exchange(false))
        out.Write("\n");
}

}  // namespace qz::cli
