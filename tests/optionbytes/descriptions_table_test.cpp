// Every series' description against every class its series codes select: it loads without a
// message online and offline, its blocks fit the class's option image at word boundaries, every
// byte of a block lies in a register with a reset value, and the OTP regions lie at the class's
// OTP block.
#include <gtest/gtest.h>

#include <set>

#include "targets/class_registry.h"
#include "tests/optionbytes/editor_fixture.h"

namespace qz::optionbytes::testing {
namespace {

// Checks the shipped description files against the class registry, without a chip. Uses() asks the
// product's own lookups which file and which class each series code gets, and two tests then walk
// that set: one for the files as XML, one for their numbers against a fresh object of the class.
// Covered() supplies the byte map for the second test, which afterwards copies the class's sizes
// into the fixture's target and opens the editor over it. The last test takes the other route,
// where the editor finds the description itself from the program directory.
const std::filesystem::path kDir = QZ_OPTION_DESCRIPTIONS_DIR;

struct Use {
    std::string file;
    std::string className;
    int32_t code;
    // The code takes no part in the order, so two codes with the same file and class count as one
    // entry. The set keeps the first one inserted, and Uses() counts upwards, so `code` is the
    // lowest code of the pair.
    bool operator<(const Use& o) const { return std::tie(file, className) < std::tie(o.file, o.className); }
};

// The (file, class) pairs of every series code in the file table, at flash sizes that select
// each class of a code.
std::set<Use> Uses() {
    std::set<Use> uses;
    for (int32_t code = 0; code <= 45; ++code) {
        for (const uint32_t flashKB : {0u, 256u, 1024u}) {
            // The file lookup takes the part number as well as the code, so each code is tried
            // without a part and with this one.
            for (const char* part : {"", "QZ32S10X"}) {
                bool known = false;
                const std::string file = DescriptionFileName(uint32_t(code), part, &known);
                const SimpleStr name = MCUClassName(code, flashKB);
                // A code is skipped unless it has a known file and its class name can be created
                // from the registry; gaps in the range 0 to 45 therefore add nothing.
                if (known && MCUClassRegistry::Instance().Create(name.GetText())) {
                    uses.insert({file, name.GetText(), code});
                }
            }
        }
    }
    return uses;
}

// The bytes of a block that registers with a reset value cover.
std::vector<bool> Covered(const tinyxml2::XMLDocument& doc, uint32_t base, int32_t length) {
    // A negative length is clamped to 0, since converted to size_t it would ask for an enormous
    // vector.
    std::vector<bool> covered(size_t(std::max(length, 0)), false);
    const std::vector<const tinyxml2::XMLElement*> groups =
        RegisterGroups(doc, kNoArchitecture).value_or(std::vector<const tinyxml2::XMLElement*>{});
    for (const tinyxml2::XMLElement* group : groups) {
        if (GroupAddress(group) != base) {
            continue;
        }
        for (const tinyxml2::XMLElement* element : ChildElements(group)) {
            const std::optional<RegisterElement> reg = ReadRegisterElement(element, base, 0);
            if (!reg || reg->reg.resetText.empty()) {
                continue;
            }
            // Bits are rounded up to whole bytes: a width of 8 gives 1, 12 gives 2 and 32 gives 4.
            const uint32_t bytes = (reg->reg.Width() + 7) / 8;
            for (uint32_t i = 0; i < bytes; ++i) {
                // A register that runs past the block marks only the bytes inside it.
                if (reg->reg.Offset() + i < covered.size()) {
                    covered[reg->reg.Offset() + i] = true;
                }
            }
        }
    }
    return covered;
}

TEST(DescriptionsTable, EveryFileIsUsedAndWellFormed) {
    std::set<std::string> files;
    for (const Use& use : Uses()) {
        files.insert(use.file);
    }
    // This number has to follow the file table: it changes when a code starts or stops selecting a
    // distinct file.
    EXPECT_EQ(files.size(), 25u);
    for (const std::string& file : files) {
        tinyxml2::XMLDocument doc;
        EXPECT_EQ(doc.LoadFile((kDir / file).c_str()), tinyxml2::XML_SUCCESS) << file;
    }
}

class DescriptionsTableTest : public EditorTest {
protected:
    // OpenOnline and OpenOffline take the description's text and write it to their own d.xml, so
    // the shipped file is read in first.
    static std::string TempReadable(const std::filesystem::path& path) {
        return qz::test_support::TempDir::Read(path.string());
    }
};

TEST_F(DescriptionsTableTest, EachFileFitsEachClassItDescribes) {
    for (const Use& use : Uses()) {
        SCOPED_TRACE(use.file + " for " + use.className);
        const std::unique_ptr<QZ32MCU> facts = MCUClassRegistry::Instance().Create(use.className.c_str());
        const std::filesystem::path path = kDir / use.file;
        tinyxml2::XMLDocument doc;
        ASSERT_EQ(doc.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);

        int32_t optionBytes = 0;
        for (const tinyxml2::XMLElement* b : ChildElements(FindTopLevel(doc, "OPBytesBlocks"))) {
            const uint32_t base = ReadHexWord(AttributeText(b, "baseAddress"));
            const int32_t length = int32_t(ReadSignedNumber(AttributeText(b, "length"), 10));
            EXPECT_EQ(base % 4, 0u);
            EXPECT_EQ(length % 4, 0);
            if (AttributeText(b, "type") == "OTP") {
                EXPECT_FALSE(facts->OneTPBuffer.empty()) << "an OTP-type block needs the class's OTP buffer";
                EXPECT_LE(length, facts->OneTPSize);
            } else {
                optionBytes += length;
            }
            const std::vector<bool> covered = Covered(doc, base, length);
            for (size_t i = 0; i < covered.size(); ++i) {
                EXPECT_TRUE(covered[i]) << std::hex << "byte " << i << " of block 0x" << base;
            }
        }
        // The blocks may cover less than the class's image but not more. OTP-type blocks were left
        // out of the sum and measured against the OTP size instead.
        EXPECT_LE(optionBytes, facts->OPTBytesSize);
        if (facts->OneTPSize > 0) {
            for (const tinyxml2::XMLElement* region : OtpRegions(doc, kNoArchitecture)) {
                EXPECT_EQ(GroupAddress(region), facts->OneTPBase);
            }
        }

        // Loads without a message, online (over the class's sizes) and offline.
        target_.SeriesCode = use.code;
        target_.OPTBytesSize = facts->OPTBytesSize;
        target_.OPTBytesImage = facts->OPTBytesImage;
        target_.OneTPBase = facts->OneTPBase;
        target_.OneTPSize = facts->OneTPSize;
        target_.OneTPBuffer = facts->OneTPBuffer;
        // Sized to match OneTPSize, because the recording target copies no more than chipOtp holds
        // and a shorter one would leave the end of the read buffer unfilled.
        target_.chipOtp.assign(size_t(facts->OneTPSize), 0xFF);
        target_.FlashEnd = 0x0807FFFF;
        messages_.clear();
        EXPECT_TRUE(OpenOnline(TempReadable(path)));
        EXPECT_TRUE(OpenOffline(TempReadable(path), facts->OPTBytesSize));
        // The front element is evaluated only when the expectation fails, that is, when the list
        // is not empty.
        EXPECT_TRUE(messages_.empty()) << messages_.front();
    }
}

}  // namespace
}  // namespace qz::optionbytes::testing

namespace qz::optionbytes::testing {
namespace {

TEST_F(DescriptionsTableTest, ASeriesOutsideTheTableIsToldAndGetsTheFirstDescription) {
    // Code 17 stands for a series without a description. The editor is built by hand because
    // Open() without a path must choose the file itself; finding SPC afterwards shows that a
    // description was loaded despite the message.
    target_.SeriesCode = 17;
    target_.OPTBytesSize = 16;
    target_.OPTBytesImage.assign(16, 0xFF);
    target_.OneTPSize = 0;
    target_.OneTPBuffer.clear();
    editor_ = OptionEditor::Online(target_, target_.OPTBytesImage, Sink());
    editor_->SetProgramDirectory(kDir.parent_path());
    EXPECT_TRUE(editor_->Open());
    EXPECT_EQ(messages_, std::vector<std::string>{kNoDescriptionMessage});
    EXPECT_NE(Item("SPC"), nullptr);
}

}  // namespace
}  // namespace qz::optionbytes::testing
