/*
 * Keeps an operation's done count and total and derives from them the percentage that a display
 * reads.
 */
#include "targets/progress_state.h"

void ProgressBlock::Start(int64_t total) {
    ProgressTotal = total;
    ProgressDone = 0;
    ProgressPercent = 0;
    OperationFailed = 0;
}

void ProgressBlock::Update() {
    const int64_t total = ProgressTotal.load();
    if (total == 0) {
        return;
    }
    // 128-bit product: no count of bytes can overflow it.
    const __int128 percent = __int128(ProgressDone.load()) * 100 / total;
    // The division truncates: 199 of 200 gives 99, so a positive total shows 100 only once done
    // reaches it or the value is out of range.
    ProgressPercent = (percent > 100 || percent < 0) ? 100 : int32_t(percent);
}

void ProgressBlock::Add(int64_t amount) {
    ProgressDone += amount;
    Update();
}

void ProgressBlock::Finish() {
    ProgressDone = ProgressTotal.load();
    Update();
}
