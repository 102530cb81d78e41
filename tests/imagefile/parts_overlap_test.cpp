/*
 * Checks whether PartsOverlap notices that parts claim a common address. Parts turns start and
 * size pairs into ImagePart values, and each case compares the answer with the expected one. The
 * lists here are in ascending order of start.
 */
#include "imagefile/parts_overlap.h"

#include <gtest/gtest.h>

namespace qz::imagefile {
namespace {

struct Span {
    uint32_t start;
    uint32_t size;
};

// PartsOverlap looks only at the addresses, so the parts carry no data.
std::vector<ImagePart> Parts(std::initializer_list<Span> spans) {
    std::vector<ImagePart> parts;
    for (const Span& s : spans) {
        ImagePart part;
        part.start = s.start;
        part.size = s.size;
        parts.push_back(part);
    }
    return parts;
}

TEST(PartsOverlapTest, ReportsSharedAddresses) {
    // The end is exclusive: 0x08000000 + 0x20 touches 0x08000020, while a start of 0x0800001F
    // shares one byte. The part at 0x30 clears its neighbour at 0x10 but lies inside the first, so
    // comparing neighbours is not enough. Two sizes of 0xFFFFFFFF add up to 0x1FFFFFFFE, which 32
    // bits cut to 0xFFFFFFFE, less than the range they cover.
    const struct {
        const char* what;
        std::vector<ImagePart> parts;
        bool overlap;
    } cases[] = {
        {"no parts", Parts({}), false},
        {"one part", Parts({{0x08000000, 0x400}}), false},
        {"touching parts", Parts({{0x08000000, 0x20}, {0x08000020, 0x10}}), false},
        {"parts with a gap", Parts({{0x08000000, 0x20}, {0x08000100, 0x10}, {0x1FFFF800, 0x10}}), false},
        {"same start", Parts({{0x08000000, 4}, {0x08000000, 2}}), true},
        {"one byte shared", Parts({{0x08000000, 0x20}, {0x0800001F, 0x10}}), true},
        {"part inside an earlier part, after another", Parts({{0x0, 0x100}, {0x10, 0x10}, {0x30, 0x10}}),
         true},
        {"parts at both ends of the address space", Parts({{0x0, 0x10}, {0xFFFFFFF0, 0x10}}), false},
        // Sums that pass 4 GB: a 32-bit comparison misses these overlaps.
        {"two parts of 4 GB less one byte", Parts({{0x0, 0xFFFFFFFF}, {0x0, 0xFFFFFFFF}}), true},
        {"three parts of 2 GB", Parts({{0x0, 0x80000000}, {0x0, 0x80000000}, {0x0, 0x80000000}}), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PartsOverlap(c.parts), c.overlap);
    }
}

}  // namespace
}  // namespace qz::imagefile
