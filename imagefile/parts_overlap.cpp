#include "imagefile/parts_overlap.h"

#include <algorithm>

namespace qz::imagefile {

bool PartsOverlap(const std::vector<ImagePart>& parts) {
    if (parts.empty()) {
        return false;
    }
    // Without overlap the sizes plus the gaps between neighbours fill exactly the span from
    // the first start to the highest end; any shared byte makes them add up to more.
    int64_t highest = -1;
    int64_t total = 0;
    for (size_t i = 0; i < parts.size(); ++i) {
        const int64_t start = parts[i].start;
        const int64_t size = parts[i].size;
        highest = std::max(highest, start + size - 1);
        total += size;
        if (i > 0) {
            const int64_t previousEnd = int64_t{parts[i - 1].start} + parts[i - 1].size;
            if (start > previousEnd) {
                total += start - previousEnd;
            }
        }
    }
    const int64_t span = highest - int64_t{parts.front().start} + 1;
    return total > span;
}

}  // namespace qz::imagefile
