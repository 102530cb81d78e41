/*
 * Checks the checksum pass over Intel HEX text: which lines it accepts, which error it gives and
 * how that error is worded. Some tests call CheckHexChecksums directly for the bare verdict. The
 * others run a whole load through Hex2Bin and compare the messages it sends to its callback, in
 * the Window or the Console style. The two styles differ here only in the case of the hex digits.
 */
#include "imagefile/hex2bin.h"
#include "test_files.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qz::imagefile {
namespace {

using test::ReadDataFile;
using ::testing::ElementsAre;

// For bad input only: it expects the load to return -1 and leave no parts, then returns each
// message in the order it was sent.
std::vector<std::string> TextsOfLoad(const std::string& text, HexMessageStyle style) {
    std::vector<std::string> texts;
    Hex2Bin reader([&](const std::string& t) { texts.push_back(t); }, style);
    EXPECT_EQ(reader.LoadHexFile(text.data(), text.size()), -1);
    EXPECT_TRUE(reader.GetParts().empty());
    return texts;
}

TEST(HexChecksumPassTest, EndRecordPasses) {
    // The bytes 00, 00, 00, 01 and FF sum to 0x100, whose low byte is 0, as a valid record needs.
    EXPECT_TRUE(CheckHexChecksums(":00000001FF").Passed());
}

// The bad line is line 3, after an empty line 2: the number an editor shows.
TEST(HexChecksumPassTest, MismatchNamesThePhysicalLineInBothFormats) {
    const std::string text = ReadDataFile("bad_checksum_line3.hex");
    EXPECT_THAT(TextsOfLoad(text, HexMessageStyle::Window),
                ElementsAre("Error: In line 3 ,found checksum 0x00 ,expecting 0xFA"));
    EXPECT_THAT(TextsOfLoad(text, HexMessageStyle::Console),
                ElementsAre("Error: In line 3 ,found checksum 0x00 ,expecting 0xfa"));
}

TEST(HexChecksumPassTest, CrLfLinesAreNumberedLikeLfLines) {
    std::string text = ReadDataFile("bad_checksum_line3.hex");
    std::string crlf;
    for (char c : text) {
        // Each LF becomes CR LF. The CR may neither enter the sum nor count as a line of its own,
        // so the message has to stay the same.
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_THAT(TextsOfLoad(crlf, HexMessageStyle::Window),
                ElementsAre("Error: In line 3 ,found checksum 0x00 ,expecting 0xFA"));
}

TEST(HexChecksumPassTest, ConsoleWritesSingleDigitsWithALeadingZero) {
    // Sum 0xF6 expects 0x0A; the line carries 0x0B.
    EXPECT_THAT(TextsOfLoad(":01000000F50B\n", HexMessageStyle::Console),
                ElementsAre("Error: In line 1 ,found checksum 0x0b ,expecting 0x0a"));
    EXPECT_THAT(TextsOfLoad(":01000000F50B\n", HexMessageStyle::Window),
                ElementsAre("Error: In line 1 ,found checksum 0x0B ,expecting 0x0A"));
}

TEST(HexChecksumPassTest, ChunkWithoutADigitIsAnInvalidCharacter) {
    // The chunks without a digit are "xx", " G" and 0x1A followed by 1, where conversion stops
    // before it reaches the 1. The second text starts with a valid line, so a later line is
    // checked too. The third literal is split because the \x escape would otherwise swallow the
    // 1FE.
    for (const char* text : {":10xx\n", ":0100000001FE\n:01 G\n",
                             ":01000000\x1A"
                             "1FE\n"}) {
        SCOPED_TRACE(text);
        EXPECT_THAT(TextsOfLoad(text, HexMessageStyle::Window),
                    ElementsAre("The hex file contains invalid characters"));
    }
}

// The length includes the colon: eleven digits make twelve characters, so the final F is left
// without a partner.
TEST(HexChecksumPassTest, EvenLengthLineSumsItsLastCharacterAndFindsNoChecksum) {
    // 01 + 00 + 00 + 00 + 01 + F = 0x11, so 0xEF is expected and nothing was found.
    EXPECT_THAT(TextsOfLoad(":0100000001F\n", HexMessageStyle::Window),
                ElementsAre("Error: In line 1 ,found checksum 0x00 ,expecting 0xEF"));
}

TEST(HexChecksumPassTest, ConversionSkipsBlanksAndAcceptsASignAsTheCLibraryDoes) {
    // The chunks " 1", "+1" and "1G" each convert to 1, so all three lines sum like 01 + 01 + FE =
    // 0x100.
    EXPECT_TRUE(CheckHexChecksums(":01000000 1FE").Passed());
    EXPECT_TRUE(CheckHexChecksums(":01000000+1FE").Passed());
    EXPECT_TRUE(CheckHexChecksums(":010000001GFE").Passed());
    const HexCheckResult negative = CheckHexChecksums(":01000000-1FE");
    EXPECT_EQ(negative.error, HexCheckError::ChecksumMismatch);
    EXPECT_EQ(negative.expected, 0x00u);  // 1 + (0 - 1) sums to 0
}

}  // namespace
}  // namespace qz::imagefile
