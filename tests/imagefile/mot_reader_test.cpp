/*
 * Parses Motorola S-record text into one contiguous image and checks its start, size and bytes as
 * well as the refusals. ParseMotImage spans the lowest to the highest data address, fills gaps
 * with FF, and gives no value when the text is malformed, holds no data or needs more than the
 * limit. Input comes from data files, literal lines or SRecord, whose correct checksum a test can
 * spoil on purpose.
 */
#include "imagefile/mot_reader.h"
#include "test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qz::imagefile {
namespace {

using test::ReadDataFile;
using test::SRecord;
using ::testing::ElementsAre;

constexpr uint64_t kLimit = 0x100000;  // 1 MB, enough for every image here

TEST(MotReaderTest, RecordsOutOfOrderFillOneImageWithFFBetween) {
    const std::optional<MotImage> image = ParseMotImage(ReadDataFile("two_s1.mot"), kLimit);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->start, 0u);
    // The span runs from address 0 to the end of the four bytes at 0x100, gap included: 0x100 + 4.
    ASSERT_EQ(image->size, 0x104u);
    ASSERT_EQ(image->data.size(), 0x104u);
    EXPECT_EQ(image->data[0], 0xAA);
    EXPECT_EQ(image->data[1], 0xBB);
    for (size_t i = 2; i < 0x100; ++i) {
        // ASSERT stops at the first wrong byte instead of reporting up to 254 of them.
        ASSERT_EQ(image->data[i], 0xFF) << i;
    }
    EXPECT_THAT(std::vector<uint8_t>(image->data.begin() + 0x100, image->data.end()),
                ElementsAre(1, 2, 3, 4));
}

TEST(MotReaderTest, S2AndS3AddressesWithCrLfLines) {
    const std::optional<MotImage> image = ParseMotImage(ReadDataFile("s2_s3.mot"), kLimit);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->start, 0x080000u);
    EXPECT_EQ(image->size, 0x4u);
    EXPECT_THAT(image->data, ElementsAre(0x10, 0x20, 0x30, 0x40));
}

TEST(MotReaderTest, ThirtyTwoBitAddresses) {
    const std::optional<MotImage> image = ParseMotImage(SRecord(3, 0x08000002, {0x30, 0x40}) + "\n", kLimit);
    ASSERT_TRUE(image);
    // The image starts at the exact lowest address, not rounded down to a word.
    EXPECT_EQ(image->start, 0x08000002u);
    EXPECT_THAT(image->data, ElementsAre(0x30, 0x40));
}

TEST(MotReaderTest, LaterRecordsOverwriteEarlierBytes) {
    // File order decides: the 9 for 0x11 replaces the 2 written there before, at index 1 of an
    // image that starts at 0x10.
    const std::string text = SRecord(1, 0x10, {1, 2, 3, 4}) + "\n" + SRecord(1, 0x11, {9}) + "\n";
    const std::optional<MotImage> image = ParseMotImage(text, kLimit);
    ASSERT_TRUE(image);
    EXPECT_THAT(image->data, ElementsAre(1, 9, 3, 4));
}

TEST(MotReaderTest, OtherLinesArePassedOverAndChecksumsAreNotChecked) {
    std::string badChecksum = SRecord(1, 0x20, {5, 6});
    // The correct checksum is CF: 05 + 20 + 05 + 06 is 30 in hex, inverted.
    badChecksum.replace(badChecksum.size() - 2, 2, "00");
    // The lower-case s1 line carries data for address 0. If it were read, the image would start at
    // 0 and not at 0x20.
    const std::string text =
        "S00600004844521B\n# comment\ns1050000AABB95\n" + badChecksum + "\nS5030001FB\nS9030000FC\n";
    const std::optional<MotImage> image = ParseMotImage(text, kLimit);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->start, 0x20u);
    EXPECT_THAT(image->data, ElementsAre(5, 6));
}

TEST(MotReaderTest, TrailingPaddingIsAcceptedAndAMidFileNulRefused) {
    const std::string first = SRecord(1, 0, {1, 2}) + "\n";
    const std::string second = SRecord(1, 0x100, {3}) + "\n";
    EXPECT_TRUE(ParseMotImage(first + second + std::string(40, '\0'), kLimit));
    EXPECT_TRUE(ParseMotImage(first + second + std::string(40, '\x1A'), kLimit));
    EXPECT_FALSE(ParseMotImage(first + std::string(1, '\0') + second, kLimit));
}

TEST(MotReaderTest, LinesOver1023CharactersAreRefusedNotSplit) {
    // Split at 1023 characters, the tail of this line would read as a record at 4.
    const std::string first = SRecord(1, 0, {1});
    // The record takes 12 characters, so 1011 blanks bring the line to exactly 1023, the longest
    // accepted. One more blank is already refused below.
    const std::string fits = first + std::string(1023 - first.size(), ' ');
    EXPECT_TRUE(ParseMotImage(fits + "\n", kLimit));
    EXPECT_FALSE(ParseMotImage(fits + SRecord(1, 4, {2}) + "\n", kLimit));
    EXPECT_FALSE(ParseMotImage(fits + " \n", kLimit));
}

TEST(MotReaderTest, MalformedFilesAreRefused) {
    // The count covers address, data and checksum bytes. 07 promises seven where five follow, 04
    // leaves BB over, and 02 cannot hold two address bytes and a checksum. The last case would put
    // its third byte at 0x100000000.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"count longer than the line", "S1070000010203\n"},
        {"count shorter than the line", "S1040000AA51BB\n"},
        {"a second record after the checksum", SRecord(1, 0, {1}) + SRecord(1, 4, {2}) + "\n"},
        {"count shorter than the address", "S1020000FD\n"},
        {"non-hex count", "S1G50000AABB95\n"},
        {"non-hex address", "S1050X00AABB95\n"},
        {"non-hex data", "S1050000AAXB95\n"},
        {"data past the 32-bit address space", SRecord(3, 0xFFFFFFFE, {1, 2, 3}) + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The valid record in front makes sure that a refusal is not merely due to a file without
        // data.
        EXPECT_FALSE(ParseMotImage(SRecord(1, 0x200, {7}) + "\n" + c.text, kLimit));
    }
}

TEST(MotReaderTest, FilesWithoutDataBytesAreRefused) {
    EXPECT_FALSE(ParseMotImage(ReadDataFile("header_only.mot"), kLimit));
    EXPECT_FALSE(ParseMotImage(SRecord(1, 0, {}) + "\n" + SRecord(3, 0x100, {}) + "\n", kLimit));
    EXPECT_FALSE(ParseMotImage("", kLimit));
    // A null pointer with length 0 is handled as empty text.
    EXPECT_FALSE(ParseMotImage(nullptr, 0, kLimit));
}

TEST(MotReaderTest, SpanIsLimitedAndComputedIn64Bits) {
    // 0x0800000F - 0x08000000 + 1 is 16, so a limit equal to the span still passes.
    const std::string span16 = SRecord(3, 0x08000000, {1}) + "\n" + SRecord(3, 0x0800000F, {2}) + "\n";
    EXPECT_TRUE(ParseMotImage(span16, 16));
    EXPECT_FALSE(ParseMotImage(span16, 15));

    // Lowest 0 and highest 0xFFFFFFFF: a span of 4 GB, which a 32-bit size would wrap to 0.
    const std::string whole = SRecord(3, 0, {1}) + "\n" + SRecord(3, 0xFFFFFFFF, {2}) + "\n";
    // This limit does not exclude the span, so the reader has to refuse 0x100000000 bytes on its
    // own account.
    EXPECT_FALSE(ParseMotImage(whole, UINT64_MAX));
    EXPECT_FALSE(ParseMotImage(whole, kLimit));
}

}  // namespace
}  // namespace qz::imagefile
