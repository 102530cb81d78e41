// The option-byte line the reports share: sixteen "%02X " bytes at most, a short image as it is
// or padded with erased bytes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/core/option_bytes_line.h"

namespace qz::gui {
namespace {

TEST(OptionBytesLineTest, SixteenBytesAtMostAShortImageAsItIsOrPadded) {
    const std::vector<uint8_t> factory{0xA5, 0x5A, 0xFF, 0x00, 0x3B, 0xC4, 0xFF, 0x00,
                                       0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};
    const std::string line = "A5 5A FF 00 3B C4 FF 00 FF 00 FF 00 FF 00 FF 00 ";
    struct Case {
        std::vector<uint8_t> image;
        bool padErased;
        std::string expected;
    };
    std::vector<uint8_t> longer = factory;
    longer.insert(longer.end(), {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0});
    const Case cases[] = {
        {factory, false, line},
        {factory, true, line},
        {longer, false, line},  // a 24-byte image shows its first 16
        {{0x0A, 0xB0}, false, "0A B0 "},
        {{0x0A, 0xB0}, true, "0A B0 FF FF FF FF FF FF FF FF FF FF FF FF FF FF "},
        {{}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.image) + (c.padErased ? " padded" : ""));
        EXPECT_EQ(OptionBytesLine(c.image, c.padErased), c.expected);
    }
}

}  // namespace
}  // namespace qz::gui
