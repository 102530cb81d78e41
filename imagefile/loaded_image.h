// What the file opening hands to the image view: one buffer (BIN, S-record) or the parts of an
// Intel HEX file.
#pragma once

#include "imagefile/image_part.h"
#include "imagefile/mot_reader.h"

#include <cstdint>
#include <vector>

namespace qz::imagefile {

struct LoadedImage {
    std::vector<uint8_t> data;  // single image only
    uint32_t size = 0;          // single image only
    uint32_t start = 0;         // the image's start, or the first part's
    std::vector<ImagePart> parts;
    bool multi = false;  // the image is `parts`
};

LoadedImage MultiPartImage(std::vector<ImagePart> parts);
LoadedImage SingleImage(std::vector<uint8_t> data, uint32_t start);
LoadedImage SingleImage(MotImage image);

// The checksum shown after opening: ByteChecksum of a single image, or the wrapping sum of the
// ByteChecksum of every part.
uint32_t ImageByteSum(const LoadedImage& image);

}  // namespace qz::imagefile
