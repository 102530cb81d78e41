// Whether the parts of an image share an address.
#pragma once

#include "imagefile/image_part.h"

#include <vector>

namespace qz::imagefile {

// `parts` in ascending start order (as Hex2Bin gives them). Computed in 64 bits, so parts at
// the top of the address space compare correctly.
bool PartsOverlap(const std::vector<ImagePart>& parts);

}  // namespace qz::imagefile
