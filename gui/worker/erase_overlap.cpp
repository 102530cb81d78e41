/*
 * Widens the requested range to the whole pages that contain it, page by page, then looks for a
 * programmed part that overlaps the widened span.
 */
#include "gui/worker/erase_overlap.h"

#include <algorithm>

namespace qz::gui {

bool EraseWouldHitProgrammedData(QZ32MCU& target, uint32_t address, uint32_t length,
                                 std::span<const imagefile::ImagePart> programmed) {
    const uint64_t end = uint64_t{address} + length;
    uint64_t eraseStart = address;
    uint64_t eraseEnd = end;
    uint64_t at = address;
    while (at < end) {
        uint32_t pageSize = 0;
        const uint32_t pageStart = target.GetPageInfo(static_cast<uint32_t>(at), pageSize);
        // Without a page that contains `at` the walk could stall, so it ends here; the requested
        // range still counts, because both bounds started from it.
        if (pageSize == 0 || pageStart > at || uint64_t{pageStart} + pageSize <= at)
            break;
        eraseStart = std::min<uint64_t>(eraseStart, pageStart);
        eraseEnd = std::max<uint64_t>(eraseEnd, uint64_t{pageStart} + pageSize);
        at = uint64_t{pageStart} + pageSize;
    }
    return std::any_of(programmed.begin(), programmed.end(), [&](const imagefile::ImagePart& part) {
        return eraseStart < uint64_t{part.start} + part.size && part.start < eraseEnd;
    });
}

}  // namespace qz::gui
