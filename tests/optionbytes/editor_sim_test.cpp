// The editor online against simulated chips of the classic, sector and second-generation
// controllers: OK, the OTP words and locks and Reset reach the chip.
#include <gtest/gtest.h>

#include "tests/optionbytes/editor_sim_harness.h"

namespace qz::optionbytes::testing {
namespace {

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
    expected[8] = 0xFD;
    expected[9] = 0x02;
    EXPECT_EQ(ChipBytes(0x1FFFF800, 16), expected);
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    EXPECT_EQ(target_->IsRangeWriteProtected(0x08001000, 4), 1);
    ASSERT_TRUE(OpenEditor());
    EXPECT_TRUE(editor_->Reset());
    EXPECT_EQ(editorMessages_, std::vector<std::string>{"Setting option bytes successfully!"});
    EXPECT_EQ(ChipBytes(0x1FFFF800, 16),
              (std::vector<uint8_t>{0xA5, 0x5A, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00,
                                    0xFF, 0x00, 0xFF, 0x00}));
}

TEST_F(EditorSimOkTest, SectorSeriesWritesAnOtpWordAndALockThroughTheBufferItWasGiven) {
    Start("QZ3215R512");
    ASSERT_TRUE(target_->OneTPBuffer.empty());
    ASSERT_TRUE(OpenEditor());
    EXPECT_EQ(target_->OneTPBuffer.size(), size_t(target_->OneTPSize));

    // A lock ticked and cancelled reaches neither the buffer nor the chip.
    const std::vector<uint8_t> buffer = target_->OneTPBuffer;
    editor_->Tree().ToggleCheckWindow(Item("OTP_LINE01"));
    editor_.reset();
    EXPECT_EQ(target_->OneTPBuffer, buffer);
    EXPECT_EQ(ChipBytes(0x1FFF7A01, 1)[0], 0xFF);

    ASSERT_TRUE(OpenEditor());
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
    EXPECT_EQ(Item("nOPTW1")->Text(), "0xFFFFFF81");
    Apply();
    EXPECT_EQ(editorMessages_, std::vector<std::string>{kOptionsSet});
    EXPECT_EQ(ChipBytes(0x1FFF7808, 8), (std::vector<uint8_t>{0x7E, 0, 0, 0, 0x81, 0xFF, 0xFF, 0xFF}));
}

}  // namespace
}  // namespace qz::optionbytes::testing
