// Reading a description: the file a series uses and where it is found, hidden lists, the block
// list against the image and the OTP buffer, and the architecture variants.
#include "gui/optionbytes/description_reader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "tests/support/temp_dir.h"

namespace qz::optionbytes {
namespace {

// Codes without a file of their own fall back to QZ32S01.xml and report it through `known`, so a
// caller can tell the fallback from codes 0 and 3, which really use that file. Code 44 is split by
// part number: "QZ32S10" inside the text, even in the middle, selects that file, and the other
// part shown gets QZ32S11.xml.
TEST(DescriptionReader, EachSeriesCodeNamesItsFile) {
    struct Case {
        uint32_t code;
        const char* part;
        const char* file;
        bool known;
    };
    for (const Case c : {Case{0, "", "QZ32S01.xml", true}, Case{3, "", "QZ32S01.xml", true},
                         Case{6, "", "QZ32S02.xml", true}, Case{7, "", "QZ32S04.xml", true},
                         Case{27, "", "QZ32S05.xml", true}, Case{22, "", "QZ32S24.xml", true},
                         Case{36, "", "QZ32S22.xml", true}, Case{44, "QZ3237R256E", "QZ32S11.xml", true},
                         Case{44, "XQZ32S10Y", "QZ32S10.xml", true}, Case{14, "", "QZ32S01.xml", false},
                         Case{37, "", "QZ32S01.xml", false}, Case{45, "", "QZ32S01.xml", false},
                         Case{0xFFFFFFFF, "", "QZ32S01.xml", false}}) {
        // Starts at the opposite of the expected value, so the check fails if the function leaves
        // the flag untouched.
        bool known = !c.known;
        EXPECT_EQ(DescriptionFileName(c.code, c.part, &known), c.file) << c.code;
        EXPECT_EQ(known, c.known) << c.code;
    }
}

// Both folders are searched for OptionBytesXML. The file first exists only in the program's
// folder, then in both, and the result must switch to the current directory's copy.
TEST(DescriptionReader, TheCurrentDirectoryComesBeforeTheProgramsFolder) {
    qz::test_support::TempDir cwd;
    qz::test_support::TempDir program;
    std::filesystem::create_directories(program.Path() / "OptionBytesXML");
    program.Write("OptionBytesXML/QZ32S01.xml", "<x/>");
    // The current directory belongs to the whole process, so it is put back at the end for the
    // tests that follow. The checks in between are EXPECTs, which let the test run on to that line
    // after a failure.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.Path());
    EXPECT_EQ(FindDescriptionFile("QZ32S01.xml", program.Path()),
              program.Path() / "OptionBytesXML/QZ32S01.xml");
    std::filesystem::create_directories(cwd.Path() / "OptionBytesXML");
    cwd.Write("OptionBytesXML/QZ32S01.xml", "<x/>");
    // A hit in the current directory comes back as a relative path, which stays valid only while
    // that directory is current.
    EXPECT_EQ(FindDescriptionFile("QZ32S01.xml", program.Path()),
              std::filesystem::path("OptionBytesXML/QZ32S01.xml"));
    std::filesystem::current_path(previous);
}

TEST(DescriptionReader, HiddenListsSplitTrimAndEndAtABlankEntry) {
    struct Case {
        const char* text;
        std::vector<std::string> expected;
    };
    // An empty entry between two commas is skipped, but one made of blanks ends the list, so "QZA,
    // ,QZB" loses QZB. A blank inside an entry cuts off the rest and stays at the end: "QZA X"
    // becomes "QZA " with its space.
    for (const Case& c : {Case{"  QZA ,  QZB  ", {"QZA", "QZB"}}, Case{"QZA,,QZB", {"QZA", "QZB"}},
                          Case{"QZA, ,QZB", {"QZA"}}, Case{"", {}}, Case{"QZA X,QZB", {"QZA ", "QZB"}},
                          Case{",QZA", {"QZA"}}}) {
        EXPECT_EQ(ParseHiddenList(c.text), c.expected) << c.text;
    }
}

// Carries the outcome of one read: the messages reported, the filled model and the return value.
struct Blocks {
    std::vector<std::string> messages;
    OptionBytesModel model;
    bool ok = false;
};

// Wraps the given block elements in a document and reads them. A null `otp` stands for a read
// without an OTP buffer.
Blocks ReadBlocks(const std::string& children, size_t imageSize = 16,
                  const std::vector<uint8_t>* otp = nullptr, int32_t otpSize = 0) {
    Blocks result;
    tinyxml2::XMLDocument doc;
    const std::string xml = "<OPBytesBlocks>" + children + "</OPBytesBlocks><G/>";
    // A fatal ASSERT cannot be used in a function that returns a value, so a parse error is
    // recorded and the read goes on.
    EXPECT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
    std::vector<uint8_t> image(imageSize);
    for (size_t i = 0; i < image.size(); ++i) {
        // Each image byte holds its own offset, so a block's data shows directly where it was
        // taken from.
        image[i] = uint8_t(i);
    }
    result.ok = ReadOPBytesBlocks(doc, result.model, {image, otp, otpSize},
                                  [&](const std::string& text) { result.messages.push_back(text); });
    return result;
}

TEST(DescriptionReader, BlocksTakeTheImageBytesInDocumentOrder) {
    const std::vector<uint8_t> otp = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
    // The image offset runs through the blocks in order: 0x2000 takes bytes 0 to 3, the OTP block
    // moves the offset to 8, the two bytes at 0x44 move it to 10, and 0x1000 takes 10 to 13. The
    // OTP data comes from the separate buffer, and an empty type leads back to the image.
    Blocks b = ReadBlocks(R"(<b baseAddress="0x2000" length="4"/><b baseAddress="0x40" length="4" type="OTP"/>
                             <b baseAddress="0x44" length="2" type="other"/><b baseAddress="0x1000" length="4" type=""/>
                             <b baseAddress="0x3000" length="0"/>)",
                          16, &otp, 8);
    ASSERT_TRUE(b.ok);
    EXPECT_TRUE(b.messages.empty());
    EXPECT_EQ(*b.model.FindBlock(0x2000)->data, (std::vector<uint8_t>{0, 1, 2, 3}));
    EXPECT_EQ(b.model.GetBlockType(0x40), kOtpBlockType);
    EXPECT_EQ(*b.model.FindBlock(0x40)->data, (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
    // An OTP block has no place in the image, even though it advanced the offset.
    EXPECT_EQ(b.model.FindBlock(0x40)->imageOffset, std::nullopt);
    EXPECT_EQ(b.model.GetBlockType(0x44), kOtpBlockType);  // an unknown type follows the block before
    // With an OTP buffer the OTP-type blocks advance the image offset too.
    EXPECT_EQ(*b.model.FindBlock(0x1000)->data, (std::vector<uint8_t>{10, 11, 12, 13}));
    EXPECT_EQ(b.model.FindBlock(0x1000)->imageOffset, 10u);
    // A length of zero is accepted and still gives a block.
    EXPECT_EQ(b.model.FindBlock(0x3000)->length, 0);

    // Without one they get no data and take no image bytes.
    Blocks noBuffer =
        ReadBlocks(R"(<b baseAddress="0x40" length="4" type="OTP"/><b baseAddress="0x1000" length="4"/>)");
    ASSERT_TRUE(noBuffer.ok);
    EXPECT_FALSE(noBuffer.model.FindBlock(0x40)->data.has_value());
    EXPECT_EQ(*noBuffer.model.FindBlock(0x1000)->data, (std::vector<uint8_t>{0, 1, 2, 3}));
}

TEST(DescriptionReader, ALengthThatDoesNotFitFailsWithItsMessage) {
    // With a buffer of 8 bytes and an image of 16, the first case fails on its second block, as 12
    // + 8 is 20. 4294967300 is 2 to the power of 32 plus 4, so it would pass as 4 if it were cut
    // to 32 bits, and the longest number does not fit 64 bits either. The OTP lengths are measured
    // against the OTP buffer.
    const std::vector<uint8_t> otp(8, 0xFF);
    for (const char* children :
         {R"(<b baseAddress="0x0" length="12"/><b baseAddress="0x10" length="8"/>)",
          R"(<b baseAddress="0x0" length="-1"/>)", R"(<b baseAddress="0x0" length="4294967300"/>)",
          R"(<b baseAddress="0x0" length="99999999999999999999999"/>)",
          R"(<b baseAddress="0x0" length="9" type="OTP"/>)",
          R"(<b baseAddress="0x0" length="-4" type="OTP"/>)"}) {
        Blocks b = ReadBlocks(children, 16, &otp, 8);
        EXPECT_FALSE(b.ok) << children;
        // One message for each failed read, whichever check refused the length.
        EXPECT_EQ(b.messages, std::vector<std::string>{kLengthInvalidMessage}) << children;
    }
    // An element without blocks also fails, but silently, so callers cannot count on a message
    // when the result is false.
    for (const char* children : {"", "<!-- none -->"}) {
        Blocks b = ReadBlocks(children);
        EXPECT_FALSE(b.ok);
        EXPECT_TRUE(b.messages.empty());
    }
}

// The return value tells whether the list could be read, not whether a variant matched; the model
// holds the selection.
bool SelectArchitecture(OptionBytesModel& model, const std::string& xml, uint32_t flashKB) {
    tinyxml2::XMLDocument doc;
    EXPECT_EQ(doc.Parse(xml.c_str()), tinyxml2::XML_SUCCESS);
    return ReadArchitectures(doc, model, flashKB);
}

// The stored block is all ones, so byte 3 holds 0xFF and its bits 6 and 7 give 3, which meets
// FB_MODE. With a flash size of 0x80 the second variant then holds completely; with 0x40 the first
// one does, and its type 0x101 is stored as 1.
TEST(DescriptionReader, TheFirstVariantWhoseConditionsAllHoldIsSelected) {
    OptionBytesModel model;
    OptionBlock block;
    block.baseAddress = 0x1000;
    block.length = 4;
    block.data = std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF};
    model.StoreBlock(block);
    const std::string variants = R"(<Architectures>
        <v type="0x101"><c key="FlashSize" value="0x40"/></v>
        <v type="0x2"><c key="FB_MODE" value="0x3" baseAddress="0x1000" byteOffset="0x3" bitOffset="0x6" bitWidth="0x2"/>
                      <c key="FlashSize" value="0x80"/></v>
        <v type="0x3"/>
        <v type="0x4"><c key="Other" value="0x0"/></v>
      </Architectures>)";
    EXPECT_TRUE(SelectArchitecture(model, "<OPBytesBlocks/>" + variants, 0x80));
    EXPECT_EQ(model.GetArchitectureType(), 2);  // an all-ones option word is a value like any other
    EXPECT_TRUE(SelectArchitecture(model, "<OPBytesBlocks/>" + variants, 0x40));
    EXPECT_EQ(model.GetArchitectureType(), 1);
    // No variant fits 0x20: one without conditions is not taken as a default, and an unknown key
    // does not hold. The earlier selection is replaced by kNoArchitecture, and the read still
    // succeeds.
    EXPECT_TRUE(SelectArchitecture(model, "<OPBytesBlocks/>" + variants, 0x20));
    EXPECT_EQ(model.GetArchitectureType(), kNoArchitecture);
    EXPECT_TRUE(SelectArchitecture(model, "<OPBytesBlocks/>", 0x20));
    EXPECT_EQ(model.GetArchitectureType(), kNoArchitecture);
    // A condition that needs option bytes from an address without a block, here 0x2000, makes the
    // whole read fail instead of counting as not met.
    EXPECT_FALSE(SelectArchitecture(
        model,
        R"(<OPBytesBlocks/><Architectures><v type="1"><c key="FB_MODE" value="0" baseAddress="0x2000"/></v></Architectures>)",
        0x80));
}

// Architecture 2 finds the element typed 0x102. Its groups are the children up to the inner
// OTPBytesBlocks, so g2 and g3 count and g4 does not. Its OTP regions follow the next
// OTPBytesBlocks after the element, which gives R2; R1 belongs to the element before.
TEST(DescriptionReader, ASelectedArchitectureTakesItsGroupsAndTheOtpRegionsAfterIt) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse(R"(<OPBytesBlocks/><Architectures/>
        <A type="0x1"><g1 base="0x1"/></A><OTPBytesBlocks><o/></OTPBytesBlocks><R1 base="0x10"/>
        <B type="0x102"><g2 base="0x2"/><g3 base="0x3"/><OTPBytesBlocks/><g4/></B><OTPBytesBlocks><o/></OTPBytesBlocks><R2 base="0x20"/>)"),
              tinyxml2::XML_SUCCESS);
    const auto groups = RegisterGroups(doc, 2);
    ASSERT_TRUE(groups.has_value());
    ASSERT_EQ(groups->size(), 2u);
    EXPECT_EQ(GroupAddress((*groups)[1]), 3u);
    const auto regions = OtpRegions(doc, 2);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(GroupAddressText(regions[0]), "0x20");
    // An architecture without an element gives no value at all, which callers must keep apart from
    // the empty list below.
    EXPECT_FALSE(RegisterGroups(doc, 7).has_value());
    // Without a variant, the variant list and the variants' elements are no groups.
    const auto plain = RegisterGroups(doc, kNoArchitecture);
    ASSERT_TRUE(plain.has_value());
    EXPECT_TRUE(plain->empty());
}

}  // namespace
}  // namespace qz::optionbytes
