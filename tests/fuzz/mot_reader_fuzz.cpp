// Feeds any bytes to the S-record reader and checks the image it builds.
#include "imagefile/image_checksums.h"
#include "imagefile/mot_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace qz::imagefile;

namespace {
constexpr uint64_t kMaxSpan = 1u << 20;  // keeps every run's memory small
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::optional<MotImage> image = ParseMotImage(reinterpret_cast<const char*>(data), size, kMaxSpan);
    if (!image) {
        return 0;
    }
    if (image->size == 0 || image->size > kMaxSpan || image->data.size() != image->size ||
        uint64_t{image->start} + image->size > 0x100000000ull) {
        std::abort();
    }
    // Reads every byte of the image, so an undersized buffer shows up under ASan.
    (void)WordChecksum(image->data.data(), image->size, image->start);
    (void)ByteChecksum(image->data.data(), image->size, image->start);
    return 0;
}
