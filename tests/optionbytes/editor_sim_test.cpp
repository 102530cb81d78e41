// The editor online against simulated chips of the classic, sector and second-generation
// controllers: OK, the OTP words and locks and Reset reach the chip.
#include <gtest/gtest.h>

#include <cstdio>

#include "tests/optionbytes/editor_sim_harness.h"

namespace qz::optionbytes::testing {
namespace {

// Drives the editor as a user would and checks the result in the simulated chip. Each test starts
// a part, opens the editor, edits through the tree and calls Apply, then compares the messages and
// the bytes read back over the target's bus, which do not depend on the editor's own image.
// OpenEditor builds a new editor and clears the messages, so each opening is judged by itself. The
// last test injects flash faults and checks the report of a partly stored OTP write.
constexpr const char* kOptionsSet = "Setting option bytes successfully!\r\n";

class EditorSimOkTest : public EditorSimTest {};

TEST_F(EditorSimOkTest, ClassicOkWritesTheTickedBitWithItsComplementAndResetRestoresIt) {
    Start("QZ3201C064");
    ASSERT_TRUE(OpenEditor());
    Apply();
    EXPECT_TRUE(editorMessages_.empty()) << "OK without an edit writes and shows nothing";

    ASSERT_TRUE(OpenEditor());
    const std::vector<uint8_t> before = ChipBytes(0x1FFFF800, 16);
    editor_->Tree().ToggleCheckWindow(Item("WP0_1"));
    Apply();
    EXPECT_EQ(editorMessages_, std::vector<std::string>{kOptionsSet});
    std::vector<uint8_t> expected = before;
    // The ticked protection is stored as a cleared bit: 0xFD is 1111 1101 with bit 1 clear, and
    // byte 9 holds its complement 0x02. The other 14 bytes must stay as they were.
    expected[8] = 0xFD;
    expected[9] = 0x02;
    EXPECT_EQ(ChipBytes(0x1FFFF800, 16), expected);
    // Reads the option bytes into the target again, so that the protection query and the next
    // editor work from what the chip now holds. Bit 1 covers the address 4 KB into the flash.
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->IsRangeWriteProtected(0x08001000, 4), 1);
    ASSERT_TRUE(OpenEditor());
    EXPECT_TRUE(editor_->Reset());
    // Reset's message has no line end, unlike the one Apply gives.
    EXPECT_EQ(editorMessages_, std::vector<std::string>{"Setting option bytes successfully!"});
    EXPECT_EQ(ChipBytes(0x1FFFF800, 16),
              (std::vector<uint8_t>{0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                    0xFF, 0x00, 0xFF, 0x00}));
}

TEST_F(EditorSimOkTest, SectorSeriesWritesAnOtpWordAndALockThroughTheBufferItWasGiven) {
    Start("QZ3215R512");
    // This class starts without an OTP buffer; opening the editor gives it one of OneTPSize bytes.
    ASSERT_TRUE(target_->OneTPBuffer.empty());
    ASSERT_TRUE(OpenEditor());
    EXPECT_EQ(target_->OneTPBuffer.size(), size_t(target_->OneTPSize));

    // A lock ticked and cancelled reaches neither the buffer nor the chip.
    const std::vector<uint8_t> buffer = target_->OneTPBuffer;
    editor_->Tree().ToggleCheckWindow(Item("OTP_LINE01"));
    // Destroying the editor without Apply stands for cancelling.
    editor_.reset();
    EXPECT_EQ(target_->OneTPBuffer, buffer);
    EXPECT_EQ(ChipBytes(0x1FFF7A01, 1)[0], 0xFF);

    ASSERT_TRUE(OpenEditor());
    // The typed digits are one hexadecimal word, stored with the low byte first: 78 56 34 12.
    TypeAndCommit("0x1FFF7800~0x1FFF7803", "12345678");
    editor_->Tree().ToggleCheckWindow(Item("OTP_LINE00"));
    Apply();
    EXPECT_EQ(editorMessages_,
              (std::vector<std::string>{"Lock otp block", "Setting otp bytes successfully!"}));
    EXPECT_EQ(ChipBytes(0x1FFF7800, 4), (std::vector<uint8_t>{0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(ChipBytes(0x1FFF7A00, 2), (std::vector<uint8_t>{0x00, 0xFF}));

    // Reopened, the locked line shows ticked with its words fixed.
    ASSERT_TRUE(OpenEditor());
    EXPECT_TRUE(Item("OTP_LINE00")->Checked());
    EXPECT_EQ(Item("0x1FFF7800~0x1FFF7803")->Kind(), ItemKind::Static);
    EXPECT_EQ(Item("0x1FFF7800~0x1FFF7803")->Text(), "0x12345678");
}

TEST_F(EditorSimOkTest, SecondGenerationOkWritesAnOptionWordAndItsComplement) {
    Start("QZ32305C064");
    ASSERT_TRUE(OpenEditor());
    TypeAndCommit("OPTW1_VALUE", "7E");
    // The complement follows the edit at once, before Apply: 0x0000007E inverted is 0xFFFFFF81.
    EXPECT_EQ(Item("nOPTW1")->Text(), "0xFFFFFF81");
    Apply();
    EXPECT_EQ(editorMessages_, std::vector<std::string>{kOptionsSet});
    EXPECT_EQ(ChipBytes(0x1FFF7808, 8), (std::vector<uint8_t>{0x7E, 0, 0, 0, 0x81, 0xFF, 0xFF, 0xFF}));
}

// A controller stuck busy still stores what it was given, all of it or only its first double word,
// yet reports the write failed: the box says what the OTP block holds now.
TEST_F(EditorSimTest, AFailedOtpWriteSaysWhatTheBlockHoldsNow) {
    struct Case {
        const char* part;
        const char* faults;
        std::vector<uint32_t> wordOffsets;  // of the words typed, in the OTP block
        size_t wordsStored;                 // the first ones reach the chip, the others do not
        const char* expected;
    };
    const std::vector<uint8_t> typed = {0x78, 0x56, 0x34, 0x12};
    // In the last case the words at offsets 0 and 8 lie in different double words, so only the
    // first is stored. Its 4 bytes are the ones that changed, and the 4 bytes of the second are
    // missing from the block: 2048 - 4 = 2044 bytes match.
    const Case cases[] = {
        {"QZ3215R512",
         R"("sectorFlashFaults": {"stuckBusy": true})",
         {0},
         1,
         "Setting otp bytes failed!\r\nThe OTP block holds all the bytes given now."},
        {"QZ3219Z7680",
         R"("sectorFlashFaults": {"stuckBusy": true})",
         {0},
         1,
         "Setting otp bytes failed!\r\nThe OTP block holds all the bytes given now."},
        {"QZ32305C064",
         R"("flashFaults": {"stuckBusy": true})",
         {0},
         1,
         "Setting otp bytes failed!\r\nThe OTP block holds all the bytes given now."},
        {"QZ3273R512",
         R"("flashFaults": {"stuckBusy": true})",
         {0, 8},
         1,
         "Setting otp bytes failed!\r\nThe OTP block holds 2044 of the 2048 bytes given now; 4 bytes of the "
         "block changed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.part);
        Start(c.part, c.faults);
        ASSERT_TRUE(OpenEditor());
        std::vector<uint32_t> addresses;
        std::vector<std::vector<uint8_t>> previous;
        for (uint32_t offset : c.wordOffsets) {
            const uint32_t address = target_->OneTPBase + offset;
            char label[32];
            // The label has to equal the tree's text: upper-case digits and an inclusive end, as
            // in 0x1FFF7800~0x1FFF7803.
            std::snprintf(label, sizeof label, "0x%X~0x%X", unsigned(address), unsigned(address + 3));
            ASSERT_NE(Item(label), nullptr) << label;
            addresses.push_back(address);
            // Taken before Apply, to show that a word that was not stored kept its old bytes.
            previous.push_back(ChipBytes(address, 4));
            TypeAndCommit(label, "12345678");
        }
        Apply();
        EXPECT_EQ(editorMessages_, std::vector<std::string>{c.expected});
        for (size_t i = 0; i < addresses.size(); ++i) {
            EXPECT_EQ(ChipBytes(addresses[i], 4), i < c.wordsStored ? typed : previous[i]) << i;
        }
    }
}

}  // namespace
}  // namespace qz::optionbytes::testing
