// Malformed descriptions: each gives its message, or none where none is given, builds nothing it
// cannot check, and never reads or writes outside a buffer.
#include <gtest/gtest.h>

#include "tests/optionbytes/editor_fixture.h"

namespace qz::optionbytes::testing {
namespace {

// Feeds the editor descriptions that each break one rule and checks how it answers. The pieces
// below, with the fixture's builders, make a document that is well formed except for the part
// under test. Cases() pairs each document with its expected outcome: either the opening is refused
// and the tree stays empty, or it succeeds and the offending item has no effect. One test runs the
// whole table on a single fixture, and the others look closer at the size limit, at fields that
// were left out and at a lock outside the OTP image.
const std::string kGoodRegister = Register("SPC", "0x0", "0x8", "0xA5", Field("SPC_V", "", 0, 8));
// A valid lockable line of 8 bytes, so that a region built with it can be refused only for what
// surrounds it.
const std::string kGoodLine = OtpLine("LINE0", "0x1FFF7000", "0x1FFF7007", true, "0x8");

// Lays the parts out in the order of the standard description: block list, register groups, OTP
// block list, then OTP regions. They stand side by side without a common root element.
std::string Doc(const std::string& blocks, const std::string& groups, const std::string& otp = "") {
    return "<OPBytesBlocks>" + blocks + "</OPBytesBlocks>" + groups +
           "<OTPBytesBlocks><o/></OTPBytesBlocks>" + otp;
}
// The attribute text is pasted straight after the tag name, so it has to bring its own leading
// space. An empty string gives a group without an attribute, which one case needs. The default
// address is that of kBlock.
std::string Group(const std::string& registers,
                  const std::string& attribute = R"( baseAddress="0x1FFFF800")") {
    return "<G" + attribute + ">" + registers + "</G>";
}
// Works as Group does; the default address is the recording target's OneTPBase.
std::string Region(const std::string& groups, const std::string& attribute = R"( baseAddress="0x1FFF7000")") {
    return "<R" + attribute + ">" + groups + "</R>";
}
// Eight bytes long, so a 16-bit register at offset 7 would need bytes 7 and 8 and ends one byte
// past it.
const std::string kBlock = R"(<b baseAddress="0x1FFFF800" length="8"/>)";

constexpr const char* kOpenFailed = "XML open failed!";
constexpr const char* kNoBlocks = "Cannot get the OPBytesBlocks node of XML file.";

// One row of the table: `opens` is the expected result both of opening and of Initialised(), and
// `messages` is the exact list in order. An empty list means that nothing may be said. The texts
// name d.xml because the fixture writes each description under that name.
struct Case {
    const char* name;
    std::string description;
    bool opens;
    std::vector<std::string> messages;
};

// Several numbers are chosen to look harmless once they are cut down or wrapped. The length
// 4294967304 is 2^32 + 8 and would become 8 in 32 bits, the length of a good block. A bit width of
// 9223372036854775807 overflows a signed 64-bit sum as soon as the bit offset 2 is added. The lock
// area 0xFFFFFFF0 plus the lock offset 0x1C wraps to 0xC in 32 bits.
std::vector<Case> Cases() {
    // Expected where a field does not fit a 32-bit word, and the file still opens: offset 1 with
    // width 32 ends at bit 32, one too far. A field that fits the word but not its register
    // refuses the file instead, as bits 2 to 31 do in an 8-bit register. Negative bit offsets or
    // widths and a register of 0x21 bits also belong to the first kind.
    const std::string wide = kWideFieldMessage;
    // A bad block length gives two messages, this one and then the one about the missing block
    // list, because the opening fails as a whole. This holds for an OTP-type block too, even when
    // a good block precedes it.
    const std::string invalid = kLengthInvalidMessage;
    return {
        {"not XML", "<OPBytesBlocks>", false, {kOpenFailed}},
        {"no block list", "<G/><H/>", false, {kNoBlocks}},
        {"negative length",
         Doc(R"(<b baseAddress="0x0" length="-8"/>)", Group(kGoodRegister)),
         false,
         {invalid, kNoBlocks}},
        {"huge length",
         Doc(R"(<b baseAddress="0x0" length="4294967304"/>)", Group(kGoodRegister)),
         false,
         {invalid, kNoBlocks}},
        {"huge OTP-type length",
         Doc(kBlock + R"(<b baseAddress="0x40022808" length="2147483647" type="OTP"/>)", ""),
         false,
         {invalid, kNoBlocks}},
        {"register in a block of length 0",
         Doc(R"(<b baseAddress="0x1FFFF800" length="0"/>)", Group(kGoodRegister)),
         false,
         {"XML error: d.xml: register SPC (offset 0x0, width 0x8 bits) lies outside its block at 0x1FFFF800 "
          "of 0 "
          "bytes."}},
        {"register past its block",
         Doc(kBlock, Group(Register("R", "0x7", "0x10", "0x0", Field("F", "", 0, 4)))),
         false,
         {"XML error: d.xml: register R (offset 0x7, width 0x10 bits) lies outside its block at 0x1FFFF800 "
          "of 8 "
          "bytes."}},
        {"register of width 0",
         Doc(kBlock, Group(Register("R", "0x0", "0x0", "0x0", Field("F", "", 0, 4)))),
         false,
         {"XML error: d.xml: register R has width 0."}},
        {"bits 7 to 8 of an 8-bit register",
         Doc(kBlock, Group(Register("R", "0x0", "0x8", "0x0", Field("F", "", 7, 2)))),
         false,
         {"XML error: d.xml: bit field F of register R (bits 7 to 8, width 2) lies outside the register's 8 "
          "bits."}},
        {"bits 2 to 31 of an 8-bit register",
         Doc(kBlock, Group(Register("R", "0x0", "0x8", "0x0", Field("F", "", 2, 30)))),
         false,
         {"XML error: d.xml: bit field F of register R (bits 2 to 31, width 30) lies outside the register's "
          "8 "
          "bits."}},
        // Numbers too large for any type: the checks neither overflow nor wrap to a small range.
        {"huge bit width",
         Doc(kBlock, Group(Register("R", "0x0", "0x20", "0x0",
                                    "<f><n>F</n><r/><d/><o>2</o><w>99999999999999999999</w></f>"))),
         true,
         {wide}},
        {"huge bit offset",
         Doc(kBlock, Group(Register("R", "0x0", "0x20", "0x0",
                                    "<f><n>F</n><r/><d/><o>99999999999999999999</o><w>4</w></f>"))),
         true,
         {wide}},
        {"bit width just past the word",
         Doc(kBlock, Group(Register("R", "0x0", "0x20", "0x0",
                                    "<f><n>F</n><r/><d/><o>2</o><w>9223372036854775807</w></f>"))),
         true,
         {wide}},
        {"bit field of width 0",
         Doc(kBlock, Group(Register("R", "0x0", "0x8", "0x0", Field("F", "", 3, 0)))),
         false,
         {"XML error: d.xml: bit field F of register R has width 0."}},
        {"33-bit field",
         Doc(kBlock, Group(Register("R", "0x0", "0x20", "0x0", Field("F", "", 1, 32)))),
         true,
         {wide}},
        {"negative bit offset",
         Doc(kBlock, Group(Register("R", "0x0", "0x20", "0x0", Field("F", "", -1, 4)))),
         true,
         {wide}},
        {"negative bit width",
         Doc(kBlock, Group(Register("R", "0x0", "0x20", "0x0", Field("F", "", 0, -4)))),
         true,
         {wide}},
        {"register wider than 32 bits",
         Doc(kBlock, Group(Register("R", "0x0", "0x21", "0x0", Field("F", "", 0, 4)))),
         true,
         {wide}},
        {"negative register offset",
         Doc(kBlock, Group(Register("R", "-1", "0x20", "0x0", Field("F", "", 0, 4)))),
         false,
         {"XML error: d.xml: register R (offset -1, width 0x20 bits) lies outside its block at 0x1FFFF800 of "
          "8 "
          "bytes."}},
        {"register without its fields",
         Doc(kBlock, Group(kGoodRegister + "<reg><n>R</n><k/><o>0</o><w>8</w><a/><m>FFFF</m></reg>")),
         false,
         {kOpenFailed}},
        {"field without its width",
         Doc(kBlock, Group(Register("R", "0x0", "0x8", "0x0", "<f><n>F</n><r/><d/><o>0</o></f>"))),
         false,
         {kOpenFailed}},
        {"group without an attribute",
         Doc(kBlock, Group(kGoodRegister) + Group(kGoodRegister, "")),
         false,
         {kOpenFailed}},
        {"region without an attribute",
         Doc(kBlock, Group(kGoodRegister), Region(OtpGroupXml("GRP", "0x1FFF7018", kGoodLine), "")),
         false,
         {kOpenFailed}},
        {"OTP group without its lines",
         Doc(kBlock, Group(kGoodRegister), Region("<g><n>G</n><k/><a/><b/><l/><t/><s/><e/></g>")),
         false,
         {kOpenFailed}},
        {"OTP line without its locked value",
         Doc(kBlock, Group(kGoodRegister),
             Region(OtpGroupXml("GRP", "0x1FFF7018", "<l><n>L</n><k/><s/><e/><lk/><len/><lo/><lw/></l>"))),
         false,
         {kOpenFailed}},
        {"huge OTP line",
         Doc(kBlock, Group(kGoodRegister),
             Region(OtpGroupXml("GRP", "0x1FFF7018",
                                OtpLine("L", "0x1FFF7000", "0x1FFF7007", false, "0x7FFFFFFF")))),
         false,
         {kOpenFailed}},
        {"negative OTP line",
         Doc(kBlock, Group(kGoodRegister),
             Region(OtpGroupXml("GRP", "0x1FFF7018", OtpLine("L", "0x1FFF7000", "0x1FFF7007", false, "-4")))),
         false,
         {kOpenFailed}},
        {"OTP line outside the image",
         Doc(kBlock, Group(kGoodRegister),
             Region(OtpGroupXml("GRP", "0x1FFF7018", OtpLine("L", "0x0", "0x1F", false, "0x20")))),
         true,
         {}},
        {"lock outside the image",
         Doc(kBlock, Group(kGoodRegister),
             Region(
                 OtpGroupXml("GRP", "0xFFFFFFF0",
                             OtpLine("L", "0x1FFF7000", "0x1FFF7007", true, "0x8", "0x1C", "0x40", "0x5A")))),
         true,
         {}},
        {"architecture on a missing block",
         Doc(kBlock,
             R"(<Architectures><v type="1"><c key="FB_MODE" value="0" baseAddress="0x2000"/></v></Architectures>)"),
         false,
         {"Fail to get architecture type of XML file."}},
    };
}

class MalformedDescriptionTest : public EditorTest {};

TEST_F(MalformedDescriptionTest, EachGivesItsMessageAndBuildsNothingItCannotCheck) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // The fixture and its message list are shared by all rows, so the messages of the row
        // before have to go first.
        messages_.clear();
        EXPECT_EQ(OpenOnline(c.description), c.opens);
        EXPECT_EQ(messages_, c.messages);
        EXPECT_EQ(editor_->Initialised(), c.opens);
        if (!c.opens) {
            EXPECT_TRUE(editor_->Tree().TopLevel().empty());
            // Edits and OK do nothing after a failed opening.
            std::map<uint32_t, qz::maintenance::OfflineOptionRecord> records;
            editor_->Apply(records);
            // The target is shared by all rows too, but Apply is called only for refused
            // descriptions, so an entry here could only come from one of them.
            EXPECT_TRUE(target_.optionWrites.empty());
        }
    }
}

// A description far larger than any real one is refused before it is read.
TEST_F(MalformedDescriptionTest, AHugeFileIsRefusedUnread) {
    // Trailing spaces leave the XML well formed, so nothing but the size can cause the refusal.
    // The padding alone equals the limit of 4194304 bytes, and the document in front of it takes
    // the total over.
    const std::string padding(kMaxDescriptionBytes, ' ');
    EXPECT_FALSE(OpenOnline(Doc(kBlock, Group(kGoodRegister)) + padding));
    // The message must give the full size of the file, document and padding together, and not the
    // limit or the part that would fit.
    const std::string size = std::to_string(Doc(kBlock, Group(kGoodRegister)).size() + padding.size());
    EXPECT_EQ(messages_, (std::vector<std::string>{"XML error: d.xml: the file holds " + size +
                                                   " bytes, more than 4194304."}));
    EXPECT_FALSE(editor_->Initialised());
}

TEST_F(MalformedDescriptionTest, FieldsLeftOutAreNotStoredAndAWideRegisterHasNoValue) {
    // F starts at bit 1 and is 32 bits wide, so it ends past the word, while G in the same
    // register is valid and has to survive. W is 0x40 bits wide, which fills the 8-byte block
    // exactly: it lies inside its block, and only its width keeps it from having a value.
    ASSERT_TRUE(OpenOnline(
        Doc(kBlock, Group(Register("R", "0x0", "0x20", "0x0", Field("F", "", 1, 32) + Field("G", "", 0, 4)) +
                          Register("W", "0x0", "0x40", "0x0", Field("H", "", 0, 4))))));
    EXPECT_FALSE(editor_->Model().FindBitField("F"));
    EXPECT_TRUE(editor_->Model().FindBitField("G"));
    EXPECT_EQ(Item("W")->Text(), "");
}

TEST_F(MalformedDescriptionTest, ALockOutsideTheOtpImageIsNeitherReadNorWritten) {
    // The lock would lie at 0xFFFFFFF0 plus 0x1C and be 64 bits wide, far from the 32 bytes at
    // 0x1FFF7000 that the OTP image covers. The line itself is valid, so its item is still built.
    ASSERT_TRUE(OpenOnline(Doc(
        kBlock, Group(kGoodRegister),
        Region(OtpGroupXml("GRP", "0xFFFFFFF0",
                           OtpLine("L", "0x1FFF7000", "0x1FFF7007", true, "0x8", "0x1C", "0x40", "0x5A"))))));
    OptionTreeItem* lock = Item("L");
    ASSERT_NE(lock, nullptr);
    // With no lock value to read, the line counts as not locked.
    EXPECT_FALSE(lock->Checked());
    const std::vector<uint8_t> before = editor_->OtpImage();
    editor_->Tree().ToggleCheckWindow(lock);
    // Ticking the item must leave each byte of the image as it was; the locked value 0x5A may not
    // turn up at a wrapped or clipped offset.
    EXPECT_EQ(editor_->OtpImage(), before);
}

}  // namespace
}  // namespace qz::optionbytes::testing
