// The progress block of a target object. Another thread (a progress dialog, a timer) reads it
// while an operation runs; the fields are atomic and the block is shared, so a reader can keep it
// across a swap of the current target.
#pragma once

#include <atomic>
#include <cstdint>

#include "targets/operation_text.h"

struct ProgressBlock {
    std::atomic<int32_t> OperationFailed{0};  // 1 when a long operation failed
    std::atomic<int32_t> ContinuousMode{0};   // set by the window program during continuous programming
    std::atomic<int32_t> MorePhases{0};       // set by the window program when further phases follow
    std::atomic<int64_t> ProgressDone{0};     // bytes or ticks done
    std::atomic<int64_t> ProgressTotal{0};
    std::atomic<int32_t> ProgressPercent{0};  // 0 to 100
    std::atomic<float> ElapsedSeconds{0.0f};
    OperationText OperationState;  // start text, then the result or failure text
    OperationText OperationName;   // the operation in progress, cleared when it ends

    // total, done 0, percent 0, OperationFailed 0.
    void Start(int64_t total);
    // Percent = done * 100 / total in 64 bits; nothing when the total is 0; above 100 or below 0
    // shows as 100.
    void Update();
    // done += amount, then Update.
    void Add(int64_t amount);
    // done = total, then Update.
    void Finish();
};
