// One thread that runs a loop until asked to stop: the loop polls the stop flag, and the stop
// first wakes whatever the loop blocks in (a socket shut down), then joins. Both ends of the
// probe-sharing link run their handshake loops on one.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace qz::platform {

class StoppableThread {
public:
    StoppableThread() = default;
    // Stops and joins; an owner whose loop uses its own members stops it before they go.
    ~StoppableThread();
    StoppableThread(const StoppableThread&) = delete;
    StoppableThread& operator=(const StoppableThread&) = delete;

    // Clears the stop flag and runs `loop` on a new thread; false when no thread could be made.
    // The caller decides what a start while running means (Started first).
    bool Start(std::function<void()> loop);
    // Sets the stop flag, calls `wake` (which ends the loop's blocking calls), and joins.
    void Stop(const std::function<void()>& wake = {});
    bool Started() const { return thread_.joinable(); }

    // The flag the loop polls.
    const std::atomic<bool>& StopFlag() const { return stop_; }
    bool StopRequested() const { return stop_.load(); }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace qz::platform
