/*
 * Builds the two forms of a loaded image and sums either one for display, with the multi flag
 * deciding which fields are read.
 */
#include "imagefile/loaded_image.h"

#include "imagefile/image_checksums.h"

namespace qz::imagefile {

LoadedImage MultiPartImage(std::vector<ImagePart> parts) {
    LoadedImage image;
    // Read before the move below empties the vector; an image without parts starts at 0.
    image.start = parts.empty() ? 0 : parts.front().start;
    image.parts = std::move(parts);
    image.multi = true;
    return image;
}

LoadedImage SingleImage(std::vector<uint8_t> data, uint32_t start) {
    LoadedImage image;
    image.size = static_cast<uint32_t>(data.size());
    image.data = std::move(data);
    image.start = start;
    return image;
}

LoadedImage SingleImage(MotImage image) {
    return SingleImage(std::move(image.data), image.start);
}

uint32_t ImageByteSum(const LoadedImage& image) {
    if (!image.multi) {
        return ByteChecksum(image.data.data(), image.size, image.start);
    }
    uint32_t sum = 0;
    for (const ImagePart& part : image.parts) {
        // Each part passes its own start, because the sum treats an unaligned head differently.
        sum += ByteChecksum(part.data.get(), part.size, part.start);
    }
    return sum;
}

}  // namespace qz::imagefile
