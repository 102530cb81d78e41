#include "imagefile/image_limits.h"

namespace qz::imagefile {

// Stand-in for the largest flash or QSPI window of the chip table (256 MB).
uint64_t MaxImageSpan() {
    return 0x10000000u;
}

}  // namespace qz::imagefile
