/*
 * Feeds Intel HEX text to Hex2Bin and checks the parts it builds, its result code and the texts it
 * passes to its callback. Load runs a fresh reader for each text and hands back all three as one
 * LoadOutcome; PartBytes and Sequence give vectors to compare. A load answers 0 on success and -1
 * when the text is refused. The tests on repeated loads and on shared buffers hold their own
 * reader instead of calling Load.
 */
#include "imagefile/hex2bin.h"
#include "imagefile/parts_overlap.h"
#include "test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qz::imagefile {
namespace {

using test::HexRecord;
using test::ReadDataFile;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Bytes = std::vector<uint8_t>;

struct LoadOutcome {
    int result = 0;
    std::vector<ImagePart> parts;
    std::vector<std::string> texts;
};

// Parts are taken after a failed load as well, so a test can check that none are left. The reader
// is destroyed on return while tests still read the bytes, so a part has to keep its buffer alive
// on its own. The callback writes into outcome by reference, so outcome has to outlive the reader.
LoadOutcome Load(const std::string& text, HexMessageStyle style = HexMessageStyle::Window) {
    LoadOutcome outcome;
    Hex2Bin reader([&](const std::string& t) { outcome.texts.push_back(t); }, style);
    // The length goes along with the pointer, so NUL bytes inside the text reach the reader too.
    outcome.result = reader.LoadHexFile(text.data(), text.size());
    outcome.parts = reader.GetParts();
    return outcome;
}

Bytes PartBytes(const ImagePart& part) {
    // Two pointers in braces select the iterator-range constructor, since a pointer does not
    // convert to uint8_t.
    return {part.data.get(), part.data.get() + part.size};
}

Bytes Sequence(uint8_t first, size_t count) {
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

TEST(HexReaderTest, SingleDataRecordGivesOnePart) {
    // Count 03, address 0030, type 00, data 02 33 7A: these bytes sum to 0xE2, and 0x100 - 0xE2
    // gives the checksum 1E.
    const LoadOutcome out = Load(":0300300002337A1E\n:00000001FF\n");
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.parts.size(), 1u);
    EXPECT_EQ(out.parts[0].start, 0x30u);
    EXPECT_EQ(out.parts[0].size, 3u);
    EXPECT_THAT(PartBytes(out.parts[0]), ElementsAre(0x02, 0x33, 0x7A));
}

TEST(HexReaderTest, LinearAddressPlacesRecordsAndTouchingRecordsMergeWhileAGapStartsAPart) {
    const LoadOutcome out = Load(ReadDataFile("linear_gap.hex"));
    ASSERT_EQ(out.result, 0);
    // The first part ends before 0x08000020 and the next data starts at 0x08000030, so the 16
    // missing bytes split the image in two.
    ASSERT_EQ(out.parts.size(), 2u);
    EXPECT_EQ(out.parts[0].start, 0x08000000u);
    EXPECT_EQ(out.parts[0].size, 32u);
    EXPECT_THAT(PartBytes(out.parts[0]), ElementsAreArray(Sequence(0, 32)));
    EXPECT_EQ(out.parts[1].start, 0x08000030u);
    EXPECT_EQ(out.parts[1].size, 16u);
    EXPECT_THAT(PartBytes(out.parts[1]), ElementsAreArray(Sequence(0x20, 16)));
    EXPECT_FALSE(PartsOverlap(out.parts));
}

TEST(HexReaderTest, CrLfAndLfFilesReadTheSame) {
    const LoadOutcome lf = Load(ReadDataFile("linear_gap.hex"));
    const LoadOutcome crlf = Load(ReadDataFile("linear_gap_crlf.hex"));
    ASSERT_EQ(lf.result, 0);
    ASSERT_EQ(crlf.result, 0);
    // The loop indexes both lists by one counter, so their sizes must agree first.
    ASSERT_EQ(lf.parts.size(), crlf.parts.size());
    for (size_t i = 0; i < lf.parts.size(); ++i) {
        EXPECT_EQ(lf.parts[i].start, crlf.parts[i].start);
        EXPECT_EQ(PartBytes(lf.parts[i]), PartBytes(crlf.parts[i]));
    }
}

// Segment and linear bases, start-address records (03, 05) ignored, data after the end
// record read, a last record without a line end read.
TEST(HexReaderTest, EveryRecordTypeIsHandled) {
    const LoadOutcome out = Load(ReadDataFile("all_record_types.hex"));
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.parts.size(), 2u);
    EXPECT_EQ(out.parts[0].start, 0x00010100u);
    EXPECT_THAT(PartBytes(out.parts[0]), ElementsAre(0x11, 0x22, 0x33, 0x44));
    EXPECT_EQ(out.parts[1].start, 0x20000004u);
    EXPECT_THAT(PartBytes(out.parts[1]), ElementsAre(0xAA, 0xBB, 0xCC));
}

TEST(HexReaderTest, RecordsAreSortedByAddressBeforeMerging) {
    // The higher address comes first in the text. Only after sorting do 0x00..0x0F and 0x10..0x1F
    // follow each other and join into one ascending part.
    const std::string text = HexRecord(0, 0x0010, Sequence(0x10, 16)) + "\n" +
                             HexRecord(0, 0x0000, Sequence(0, 16)) + "\n" + HexRecord(1, 0, {}) + "\n";
    const LoadOutcome out = Load(text);
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.parts.size(), 1u);
    EXPECT_THAT(PartBytes(out.parts[0]), ElementsAreArray(Sequence(0, 32)));
}

// An address written twice is no load error: the reader answers 0 and keeps both parts, and
// finding the clash is left to PartsOverlap.
TEST(HexReaderTest, TwoRecordsForOneAddressGiveOverlappingParts) {
    const LoadOutcome out = Load(ReadDataFile("overlap.hex"));
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.parts.size(), 2u);
    EXPECT_TRUE(PartsOverlap(out.parts));
}

TEST(HexReaderTest, TextBetweenRecordsIsPassedOver) {
    // A one-character line passes the checksum pass; the record pass looks for the next ':'.
    const std::string text = HexRecord(0, 0, {1, 2}) + "\n;\n" + HexRecord(0, 2, {3}) + "\n";
    const LoadOutcome out = Load(text);
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.parts.size(), 1u);
    EXPECT_THAT(PartBytes(out.parts[0]), ElementsAre(1, 2, 3));
}

// Neither copy of the empty record may add a zero-size part at 0x0100 or stretch the one at 0.
// Without a single data byte in the file the load fails.
TEST(HexReaderTest, EmptyDataRecordsMakeNoPart) {
    const std::string empty = HexRecord(0, 0x0100, {});
    const LoadOutcome withData = Load(empty + "\n" + HexRecord(0, 0, {7}) + "\n" + empty + "\n");
    ASSERT_EQ(withData.result, 0);
    ASSERT_EQ(withData.parts.size(), 1u);
    EXPECT_EQ(withData.parts[0].start, 0u);
    EXPECT_EQ(withData.parts[0].size, 1u);

    EXPECT_EQ(Load(empty + "\n:00000001FF\n").result, -1);
}

TEST(HexReaderTest, TrailingNulAndCtrlZPaddingIsAccepted) {
    const std::string text = ReadDataFile("linear_gap.hex");
    // The mixed padding states its length of 3, as a std::string built from the bare literal would
    // stop at the first NUL.
    for (const std::string& padding :
         {std::string(64, '\0'), std::string(64, '\x1A'), std::string("\x1A\0\0", 3)}) {
        const LoadOutcome out = Load(text + padding);
        EXPECT_EQ(out.result, 0);
        EXPECT_EQ(out.parts.size(), 2u);
        EXPECT_TRUE(out.texts.empty());
    }
}

TEST(HexReaderTest, NulInTheMiddleFailsInsteadOfLoadingTheFirstRecords) {
    // A record follows the NUL, so it cannot count as trailing padding. The load must fail rather
    // than pass off the first two bytes as the whole image.
    const std::string text =
        HexRecord(0, 0, {1, 2}) + "\n" + std::string(1, '\0') + HexRecord(0, 0x10, {3}) + "\n";
    const LoadOutcome out = Load(text);
    EXPECT_EQ(out.result, -1);
    EXPECT_TRUE(out.parts.empty());
}

TEST(HexReaderTest, FileWithOnlyEndRecordIsRefused) {
    const LoadOutcome out = Load(ReadDataFile("eof_only.hex"));
    EXPECT_EQ(out.result, -1);
    EXPECT_TRUE(out.texts.empty());
}

// Records that pass the checksum pass but are malformed: refused by the record pass, which
// shows no text of its own.
TEST(HexReaderTest, MalformedRecordsAreRefusedSilently) {
    // In ":0200000001FD" the count says 2 but one data byte follows; 02 + 01 + FD is 0x100, so
    // only the length is wrong. The last case has base 0xFFFF0000 and offset 0xFFF8: 16 bytes from
    // 0xFFFFFFF8 would run 8 bytes past the 32-bit range.
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"non-hex digit in data", ":010000001GFE"},
        {"blank in data", ":01000000 1FE"},
        {"sign in data", ":01000000+1FE"},
        {"non-hex digit in address", ":01000+0001FE"},
        {"shorter than its count", ":0200000001FD"},
        {"shorter than its count with CR LF", ":0200000001FD\r\n"},
        {"linear address with one byte", HexRecord(4, 0, {0x08})},
        {"linear address with three bytes", HexRecord(4, 0, {0x08, 0x00, 0x00})},
        {"segment address with four bytes", HexRecord(2, 0, {0x10, 0x00, 0x00, 0x00})},
        {"data past the top of the address space",
         HexRecord(4, 0, {0xFF, 0xFF}) + "\n" + HexRecord(0, 0xFFF8, Sequence(0, 16))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A valid record goes first, so the empty parts below show that data read before the fault
        // is dropped too.
        const LoadOutcome out = Load(HexRecord(0, 0x0200, {9}) + "\n" + c.text + "\n");
        EXPECT_EQ(out.result, -1);
        EXPECT_TRUE(out.parts.empty());
        EXPECT_TRUE(out.texts.empty());
    }
}

TEST(HexReaderTest, DataEndingAtTheTopOfTheAddressSpaceIsAccepted) {
    // 0xFFFFFFF0 + 16 is 0x100000000, just past the last address. In 32 bits that end wraps to 0,
    // so the bounds check has to allow for it.
    const LoadOutcome out =
        Load(HexRecord(4, 0, {0xFF, 0xFF}) + "\n" + HexRecord(0, 0xFFF0, Sequence(0, 16)) + "\n");
    ASSERT_EQ(out.result, 0);
    ASSERT_EQ(out.parts.size(), 1u);
    EXPECT_EQ(out.parts[0].start, 0xFFFFFFF0u);
}

// One reader takes both texts: the failed second load must clear the parts of the first, or a
// caller could go on with the old image.
TEST(HexReaderTest, FailedLoadLeavesNoPartsOfAnEarlierLoad) {
    Hex2Bin reader;
    const std::string good = ReadDataFile("linear_gap.hex");
    ASSERT_EQ(reader.LoadHexFile(good.data(), good.size()), 0);
    const std::string bad = ":0200000001FD\n";
    EXPECT_EQ(reader.LoadHexFile(bad.data(), bad.size()), -1);
    EXPECT_TRUE(reader.GetParts().empty());
}

TEST(HexReaderTest, PartCopiesShareTheReadersBuffers) {
    Hex2Bin reader;
    const std::string text = ReadDataFile("linear_gap.hex");
    ASSERT_EQ(reader.LoadHexFile(text.data(), text.size()), 0);
    // Both calls point at the same bytes, so a change made through one part is seen through the
    // other.
    EXPECT_EQ(reader.GetParts()[0].data.get(), reader.GetParts()[0].data.get());
}

}  // namespace
}  // namespace qz::imagefile
