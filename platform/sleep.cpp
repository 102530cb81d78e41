#include "platform/sleep.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace qz::platform {

namespace {
std::atomic<double> gSleepScale{1.0};
std::atomic<uint64_t> gSleepCalls{0};
std::atomic<uint64_t> gSleepRequestedMs{0};
}  // namespace

void SleepMs(uint32_t ms) {
    gSleepCalls.fetch_add(1, std::memory_order_relaxed);
    gSleepRequestedMs.fetch_add(ms, std::memory_order_relaxed);
    const double scaled = static_cast<double>(ms) * gSleepScale.load(std::memory_order_relaxed);
    if (scaled < 1.0) {
        std::this_thread::yield();
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<int64_t>(scaled)));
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

uint32_t TickCountMs() {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace qz::platform
