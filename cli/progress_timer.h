// The progress-dot timer: a thread that prints "." once a period while a long transfer runs.
#pragma once

#include "cli/console_out.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace qz::cli {

class ProgressTimer {
public:
    ProgressTimer(ConsoleOut& out, const std::atomic<bool>& longWriteFlag,
                  std::chrono::milliseconds period = std::chrono::milliseconds(1000));
    ~ProgressTimer();  // stops and joins

    bool Start();  // false when the thread cannot be made
    void Stop();

private:
    void Run();

    ConsoleOut& out_;
    const std::atomic<bool>& longWriteFlag_;
    std::chrono::milliseconds period_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// Marks a transfer of `size` bytes: sets LongWriteFlag for 400 bytes or more. EndDotLine clears
// the flag and, when it was set, ends the line of dots.
void BeginLongWrite(std::atomic<bool>& longWriteFlag, int64_t size);
void EndDotLine(std::atomic<bool>& longWriteFlag, ConsoleOut& out);

inline constexpr int64_t kLongWriteBytes = 400;

}  // namespace qz::cli
