#include "imagefile/image_checksums.h"

namespace qz::imagefile {
namespace {

// For a range that starts off a word boundary, the aligned word that holds its first byte: 0xFF
// below the start and past the end, data in between; 0 for a range that starts on one. `taken`
// tells how many data bytes it holds.
uint32_t HeadWord(const uint8_t* data, uint32_t length, uint32_t start, uint32_t& taken) {
    const uint32_t offset = start & 3u;
    uint32_t word = 0;
    taken = 0;
    if (offset == 0) {
        return 0;
    }
    for (uint32_t lane = 0; lane < 4; ++lane) {
        uint32_t byte = 0xFF;
        if (lane >= offset && taken < length) {
            byte = data[taken++];
        }
        word |= byte << (8 * lane);
    }
    return word;
}

}  // namespace

uint32_t WordChecksum(const uint8_t* data, uint32_t length, uint32_t start) {
    if (length == 0) {
        return 0;
    }
    uint32_t done = 0;
    uint32_t sum = HeadWord(data, length, start, done);
    while (done < length) {
        uint32_t word = 0;
        for (uint32_t lane = 0; lane < 4; ++lane) {
            const uint32_t byte = done < length ? data[done++] : 0xFFu;
            word |= byte << (8 * lane);
        }
        sum += word;
    }
    return sum;
}

uint32_t ByteChecksum(const uint8_t* data, uint32_t length, uint32_t start) {
    if (length == 0) {
        return 0;
    }
    uint32_t done = 0;
    uint32_t sum = HeadWord(data, length, start, done);
    for (; done < length; ++done) {
        sum += data[done];
    }
    return sum;
}

}  // namespace qz::imagefile
