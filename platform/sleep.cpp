/*
 * Provides scaled sleeps that a stop request cuts short, a tick count and a tally of requested
 * waits. SleepMs waits on a condition variable with the stop flag as its predicate; RequestStop
 * sets the flag and notifies. The flag stays set until ClearStopRequest, and until then further
 * sleeps return at once.
 */
#include "platform/sleep.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/stop_request.h"

namespace qz::platform {

namespace {
std::atomic<double> gSleepScale{1.0};
std::atomic<uint64_t> gSleepCalls{0};
std::atomic<uint64_t> gSleepRequestedMs{0};
// Constant-initialised, so target globals may bind to it before any constructor runs.
constinit std::atomic<bool> gStopFlag{false};

// Built on first use, so a sleep during static initialisation finds a constructed mutex.
std::mutex& WakeLock() {
    static std::mutex lock;
    return lock;
}

std::condition_variable& WakeSignal() {
    static std::condition_variable signal;
    return signal;
}
}  // namespace

void SleepMs(uint32_t ms) {
    gSleepCalls.fetch_add(1, std::memory_order_relaxed);
    gSleepRequestedMs.fetch_add(ms, std::memory_order_relaxed);
    const double scaled = static_cast<double>(ms) * gSleepScale.load(std::memory_order_relaxed);
    // At scale 0.1 a 5 ms request becomes 0.5 and only yields, though the tally has already
    // counted the full 5 ms.
    if (scaled < 1.0 || gStopFlag.load()) {
        std::this_thread::yield();
        return;
    }
    std::unique_lock lock(WakeLock());
    // The predicate keeps a spurious wake-up from ending the sleep early.
    WakeSignal().wait_for(lock, std::chrono::milliseconds(static_cast<int64_t>(scaled)),
                          [] { return gStopFlag.load(); });
}

void SetSleepScale(double scale) {
    gSleepScale.store(scale < 0.0 ? 0.0 : scale, std::memory_order_relaxed);
}

double SleepScale() {
    return gSleepScale.load(std::memory_order_relaxed);
}

SleepTally SleepTallyNow() {
    return SleepTally{gSleepCalls.load(std::memory_order_relaxed),
                      gSleepRequestedMs.load(std::memory_order_relaxed)};
}

// Unsigned subtraction of two readings gives the right elapsed time across one wrap.
uint32_t TickCountMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

std::atomic<bool>& StopFlag() {
    return gStopFlag;
}

void RequestStop() {
    {
        // Under the lock: a sleeper between its check and its wait cannot miss the wake.
        std::lock_guard lock(WakeLock());
        gStopFlag = true;
    }
    WakeSignal().notify_all();
}

void ClearStopRequest() {
    gStopFlag = false;
}

bool StopIsRequested() {
    return gStopFlag.load();
}

}  // namespace qz::platform
