/*
 * Fills a buffer from a fixed-seed xorshift generator, one step per byte, so equal sizes give
 * identical images.
 */
#include "bench/bench_image.h"

namespace qz::bench {

std::vector<uint8_t> MakeImage(uint32_t bytes) {
    std::vector<uint8_t> image(bytes);
    uint32_t state = 0x2545F491u;
    for (uint8_t& b : image) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        b = static_cast<uint8_t>(state);
    }
    return image;
}

}  // namespace qz::bench
