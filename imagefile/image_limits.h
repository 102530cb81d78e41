// The largest image span the product accepts from an image file.
#pragma once

#include <cstdint>

namespace qz::imagefile {

// Bytes from the lowest to the highest address an S-record image may cover.
uint64_t MaxImageSpan();

}  // namespace qz::imagefile
