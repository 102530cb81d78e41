#include "imagefile/image_limits.h"

#include "chipdb/chip_table.h"

namespace qz::imagefile {

// No chip of the table has a flash or QSPI window larger than this, so no valid image spans more.
uint64_t MaxImageSpan() {
    return qz::chipdb::LargestWindowBytes();
}

}  // namespace qz::imagefile
