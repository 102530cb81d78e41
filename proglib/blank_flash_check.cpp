#include "proglib/blank_flash_check.h"

#include <vector>

namespace zorlib {

namespace {

struct FlashRun {
    uint32_t start;
    uint32_t last;  // inclusive
};

// The main-flash pages of the page list, adjacent pages joined into one run.
std::vector<FlashRun> MainFlashRuns(const QZ32MCU& target) {
    std::vector<FlashRun> runs;
    for (const PageRecord& page : target.PageList) {
        if (page.Start < target.FlashBase || page.End > target.FlashEnd || page.End < page.Start) {
            continue;
        }
        if (!runs.empty() && uint64_t(runs.back().last) + 1 == page.Start) {
            runs.back().last = page.End;
        } else {
            runs.push_back({page.Start, page.End});
        }
    }
    return runs;
}

}  // namespace

bool MainFlashReadsBlank(QZ32MCU& target) {
    const std::vector<FlashRun> runs = MainFlashRuns(target);
    bool blank = true;
    for (const FlashRun& run : runs) {
        uint32_t firstNotBlank = 0;
        const uint64_t length = uint64_t(run.last) - run.start + 1;
        if (length > UINT32_MAX || !target.BlankCheck(run.start, uint32_t(length), firstNotBlank) ||
            firstNotBlank != 0) {
            blank = false;
            break;
        }
    }
    if (!runs.empty()) {
        target.HaltCPU();  // the check leaves its routine's idle loop running
    }
    return blank;
}

}  // namespace zorlib
