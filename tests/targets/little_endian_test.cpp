// Image words at an image's end: a read pads with erased bytes, a store writes only what fits.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "targets/little_endian.h"

namespace qz::targets {
namespace {

TEST(ImageWords, ReadsPadWithErasedBytesAndStoresStopAtTheEnd) {
    struct Case {
        size_t imageBytes;
        size_t index;
        uint32_t read;                // of the image 0x01 0x02 0x03 ...
        std::vector<uint8_t> stored;  // the image after storing 0xA4A3A2A1 there (from byte 4)
    };
    const Case cases[] = {
        {8, 1, 0x08070605, {0xA1, 0xA2, 0xA3, 0xA4}},
        {6, 1, 0xFFFF0605, {0xA1, 0xA2}},
        {5, 1, 0xFFFFFF05, {0xA1}},
        {4, 1, 0xFFFFFFFF, {}},
        {0, 3, 0xFFFFFFFF, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.imageBytes);
        std::vector<uint8_t> image(c.imageBytes);
        for (size_t i = 0; i < image.size(); ++i) {
            image[i] = static_cast<uint8_t>(i + 1);
        }
        EXPECT_EQ(ImageWordOrErased(image, c.index), c.read);
        StoreImageWord(image, c.index, 0xA4A3A2A1);
        ASSERT_EQ(image.size(), c.imageBytes) << "the image keeps its size";
        if (c.index == 1) {
            EXPECT_EQ(std::vector<uint8_t>(image.begin() + std::min<size_t>(4, image.size()), image.end()),
                      c.stored);
        }
    }

    uint8_t bytes[6] = {};
    StoreLe(bytes + 1, 0x44332211, 3);
    EXPECT_EQ(LoadLe(bytes, 4), 0x00332211u << 8);
    EXPECT_EQ(bytes[4], 0) << "three bytes stored, the rest untouched";
    StoreLe32(bytes, 0xDDCCBBAA);
    EXPECT_EQ(LoadLe32(bytes), 0xDDCCBBAAu);
}

}  // namespace
}  // namespace qz::targets
