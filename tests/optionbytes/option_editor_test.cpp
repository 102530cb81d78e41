// The editor's handlers over a target that records its writes: opening, ticking, hexadecimal
// edits, OTP words and locks, OK, Reset and the offline hand-over.
#include <gtest/gtest.h>

#include "tests/optionbytes/editor_fixture.h"

namespace qz::optionbytes::testing {
namespace {

// The option image in SetUp is split by these bases: its first eight bytes belong to the block at
// kOptionBase, and the next four to the block at kHiddenBase, eight addresses further on.
constexpr uint32_t kOptionBase = 0x1FFFF800;
constexpr uint32_t kHiddenBase = 0x1FFFF808;
constexpr size_t kLockByte = 0x18;  // LINE0's lock in the OTP image

class OptionEditorTest : public EditorTest {
protected:
    // A test that spoils the chip's contents may call this again to restore the option image, the
    // chip's OTP and the target's copy. It does not clear the recorded writes or the failure
    // flags.
    void SetUp() override {
        // SPC 0xA5 and its complement, two bytes without a register, WORD, then the hidden block.
        target_.OPTBytesImage = {0xA5, 0x5A, 0xEE, 0xEE, 0x78, 0x56, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04};
        // Every byte gets 0x10 plus its index, so a displayed value tells which offsets it was
        // read from: 0x13121110 can only be bytes 0 to 3, low byte first.
        for (size_t i = 0; i < target_.chipOtp.size(); ++i) {
            target_.chipOtp[i] = uint8_t(0x10 + i);
        }
        // The pattern would put 0x28 here. With 0xFF the lock counts as open, so LINE0 starts
        // unticked and its words can be edited.
        target_.chipOtp[kLockByte] = 0xFF;
        target_.OneTPBuffer = target_.chipOtp;
    }
    void Apply() { editor_->Apply(records_); }

    // Kept in the fixture rather than in the editor, so that a second offline run meets the
    // records of the first.
    std::map<uint32_t, qz::maintenance::OfflineOptionRecord> records_;
};

TEST_F(OptionEditorTest, OpeningShowsTheChipsValuesAndTheRewrittenRanges) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    // The streamed text is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    EXPECT_TRUE(editor_->Initialised());
    EXPECT_EQ(editor_->TipText(), kTipText);
    std::vector<std::string> headers;
    for (const auto& item : editor_->Tree().TopLevel()) {
        headers.push_back(item->Label());
        EXPECT_EQ(item->TopLevelColour(), kHeaderColour);
    }
    EXPECT_EQ(headers, (std::vector<std::string>{"OptionBytes 0x1FFFF800", "OptionBytes 0x1FFFF808",
                                                 "OTP 0x40022808", "OTPBytes 0x1FFF7000"}));
    EXPECT_EQ(Item("SPC")->Text(), "0xA5");
    // The field is the low half of 0xA5. Bit 4 of the same byte (1010 0101) is clear, which is why
    // SPC_B4 starts unticked below.
    EXPECT_EQ(Item("SPC_LOW")->Text(), "0x5");
    EXPECT_EQ(Item("SPC_LOW")->Kind(), ItemKind::Edit);
    EXPECT_EQ(Item("SPC_B4")->Kind(), ItemKind::CheckBox);
    EXPECT_FALSE(Item("SPC_B4")->Checked());
    EXPECT_EQ(Item("nSPC")->Children().front()->Kind(), ItemKind::Static);
    // The image holds 78 56 34 12, and registers are read low byte first.
    EXPECT_EQ(Item("WORD")->Text(), "0x12345678");
    EXPECT_EQ(Item("WORD_LOW")->AttributeText(), "0x08000000~0x0801FFFF");
    EXPECT_EQ(Item("WORD_HIGH"), nullptr);  // starts at the flash end
    // A field whose range lies outside the part's flash is dropped from the model too, not merely
    // left out of the tree.
    EXPECT_FALSE(editor_->Model().FindBitField("WORD_HIGH"));
    EXPECT_EQ(Item("EF0")->Text(), "0x13121110");
    EXPECT_EQ(Item("GRP")->Text(), "0x1FFF7000~0x1FFF701F");
    EXPECT_EQ(Item("LINE0")->AttributeText(), "0x1FFF7000~0x1FFF7007");
    EXPECT_EQ(Item("LINE1")->Text(), "0x8");
    EXPECT_EQ(Item("0x1FFF7000~0x1FFF7003")->Text(), "0x13121110");
    // The line's eight bytes, 0x18 to 0x1F, are shown as two 32-bit words in address order, with
    // the digits of a word running from its high byte to its low byte.
    EXPECT_EQ(editor_->Model().FindOtpLine("LINE1")->dataText, "1B1A19181F1E1D1C");
    EXPECT_TRUE(editor_->ResetShown());
}

TEST_F(OptionEditorTest, TickingABitChangesItAndTheComplementRegister) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    // The tick goes into the block at once, without waiting for OK: 0xA5 with bit 4 set is 0xB5,
    // and the complement register follows with 0x4A. Both registers' rows and the complement's
    // child row must be refreshed as well.
    editor_->Tree().ToggleCheckWindow(Item("SPC_B4"));
    EXPECT_EQ(Block(kOptionBase)[0], 0xB5);
    EXPECT_EQ(Block(kOptionBase)[1], 0x4A);
    EXPECT_EQ(Item("SPC")->Text(), "0xB5");
    EXPECT_EQ(Item("nSPC")->Text(), "0x4A");
    EXPECT_EQ(Item("nSPC")->Children().front()->Text(), "0x4A");
    EXPECT_TRUE(editor_->OptionBytesChanged());
    EXPECT_EQ(editor_->Tree().SelectedItem(), Item("SPC_B4"));
}

TEST_F(OptionEditorTest, AHexadecimalEditKeepsTheFieldsBitsAndRefusesOtherTexts) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    // In turn: a character that is no hexadecimal digit, no text, a sign, a value beyond 32 bits,
    // and a space between digits. The old value must come back after each, with no change flagged.
    for (const char* refused : {"1G", "", "-1", "123456789", "12 34"}) {
        TypeAndCommit("SPC_LOW", refused);
        EXPECT_EQ(Item("SPC_LOW")->Text(), "0x5") << refused;
    }
    EXPECT_FALSE(editor_->OptionBytesChanged());
    EXPECT_EQ(Block(kOptionBase)[0], 0xA5);
    // Too wide for the field yet still a valid number, so it is cut rather than refused: 0x1FF
    // keeps its low four bits, 0xF. The upper half of 0xA5 stays, giving 0xAF and the complement
    // 0x50.
    TypeAndCommit("SPC_LOW", "1FF");
    EXPECT_EQ(editor_->Model().FindBitField("SPC_LOW")->value, 0xFu);
    EXPECT_EQ(Item("SPC_LOW")->Text(), "0xF");
    EXPECT_EQ(Block(kOptionBase)[0], 0xAF);
    EXPECT_EQ(Block(kOptionBase)[1], 0x50);
}

TEST_F(OptionEditorTest, OkWritesOnlyWhatWasChangedAndShowsItsResult) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    // With nothing edited, OK must neither write nor report.
    Apply();
    EXPECT_TRUE(target_.optionWrites.empty());
    EXPECT_TRUE(target_.otpWrites.empty());
    EXPECT_TRUE(messages_.empty());

    ASSERT_TRUE(OpenOnline(StandardDescription()));
    // The whole image is written, not just the edited field: ABCD lands as CD AB in bytes 4 and 5,
    // while WORD's upper half, the bytes without a register and the second block go out as they
    // were read.
    TypeAndCommit("WORD_LOW", "ABCD");
    Apply();
    ASSERT_EQ(target_.optionWrites.size(), 1u);
    EXPECT_EQ(target_.optionWrites[0],
              (std::vector<uint8_t>{0xA5, 0x5A, 0xEE, 0xEE, 0xCD, 0xAB, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04}));
    EXPECT_TRUE(target_.otpWrites.empty()) << "option fields alone write no OTP";
    EXPECT_EQ(messages_, std::vector<std::string>{"Setting option bytes successfully!\r\n"});

    messages_.clear();
    target_.optionWrites.clear();
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    // EF0_V is a register field that lies in OTP, so its edit has to reach the OTP write. The
    // value 0x80000000 is stored low byte first as 00 00 00 80.
    TypeAndCommit("EF0_V", "80000000");
    Apply();
    ASSERT_EQ(target_.otpWrites.size(), 1u);
    EXPECT_EQ(std::vector<uint8_t>(target_.otpWrites[0].begin(), target_.otpWrites[0].begin() + 4),
              (std::vector<uint8_t>{0, 0, 0, 0x80}));
    // A field edit in OTP is reported in two lines, unlike an edit of an OTP word or lock, which
    // gives the single otp message expected in the lock test.
    EXPECT_EQ(messages_, std::vector<std::string>{
                             "Setting option bytes successfully!\r\nSetting other bytes successfully!\r\n"});
}

TEST_F(OptionEditorTest, AValueTypedAndLeftOpenIsWrittenByOk) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    OptionTreeItem* edit = Item("SPC_LOW");
    // There is no CommitEdit here on purpose: Apply has to commit the open editor before it
    // decides what changed, or the typed 3 would be lost.
    editor_->Tree().StartEditing(edit);
    editor_->Tree().SetEditorText(edit, "3");
    Apply();
    ASSERT_EQ(target_.optionWrites.size(), 1u);
    EXPECT_EQ(target_.optionWrites[0][0], 0xA3);
}

TEST_F(OptionEditorTest, ALockIsWrittenAtOkOnlyAndCannotBeCleared) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    OptionTreeItem* lock = Item("LINE0");
    ASSERT_FALSE(lock->Checked());
    // Ticking clears the lock byte from 0xFF to 0x00 in the editor's own OTP image. The target's
    // buffer must stay as it was, since the user can still cancel.
    editor_->Tree().ToggleCheckWindow(lock);
    EXPECT_EQ(messages_, std::vector<std::string>{"Lock otp block"});
    EXPECT_EQ(editor_->OtpImage()[kLockByte], 0x00);
    EXPECT_EQ(target_.OneTPBuffer[kLockByte], 0xFF) << "nothing reaches the target before OK";
    // LINE0 covers 0x1FFF7000 to 0x1FFF7007, so exactly its two words become read-only. The next
    // word belongs to LINE1 and stays editable.
    EXPECT_TRUE(Item("0x1FFF7000~0x1FFF7003")->ReadOnly());
    EXPECT_TRUE(Item("0x1FFF7004~0x1FFF7007")->ReadOnly());
    EXPECT_FALSE(Item("0x1FFF7008~0x1FFF700B")->ReadOnly());
    // A second toggle does not untick the box, but it does produce another message.
    editor_->Tree().ToggleCheckWindow(lock);
    EXPECT_TRUE(lock->Checked());
    EXPECT_EQ(messages_.size(), 2u);

    messages_.clear();
    // An edit in the unlocked line travels in the same single write as the lock. CAFEF00D ends up
    // as 0D F0 FE CA at offsets 8 to 11.
    TypeAndCommit("0x1FFF7008~0x1FFF700B", "CAFEF00D");
    Apply();
    ASSERT_EQ(target_.otpWrites.size(), 1u);
    EXPECT_EQ(target_.otpWrites[0][kLockByte], 0x00);
    EXPECT_EQ(std::vector<uint8_t>(target_.otpWrites[0].begin() + 8, target_.otpWrites[0].begin() + 12),
              (std::vector<uint8_t>{0x0D, 0xF0, 0xFE, 0xCA}));
    EXPECT_TRUE(target_.optionWrites.empty());
    EXPECT_EQ(messages_, std::vector<std::string>{"Setting otp bytes successfully!"});
}

TEST_F(OptionEditorTest, AFailedOtpWriteSaysWhatTheBlockHoldsNow) {
    struct Case {
        const char* name;
        size_t bytesStored;
        bool readBackFails;
        bool chipChangedSinceOpening;  // the block is compared with what it held just before OK
        const char* expected;
    };
    // The edit touches offsets 8 to 11 only. With 10 bytes stored, offsets 8 and 9 are new and 10
    // and 11 still old, so 30 of 32 match and 2 changed. If the block is the same as just before
    // OK, the failure line stands alone.
    const Case cases[] = {
        {"nothing stored", 0, false, false, "Setting otp bytes failed!"},
        {"all stored", 32, false, false,
         "Setting otp bytes failed!\r\nThe OTP block holds all the bytes given now."},
        {"part stored", 10, false, false,
         "Setting otp bytes failed!\r\nThe OTP block holds 30 of the 32 bytes given now; 2 bytes of the "
         "block changed."},
        {"unreadable after", 32, true, false,
         "Setting otp bytes failed!\r\nThe OTP block could not be read back after the failure."},
        {"changed before OK", 0, false, true, "Setting otp bytes failed!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have stored bytes in the chip or altered its first byte, so the
        // contents are put back before the editor opens.
        SetUp();
        // SetUp leaves this list alone, and the check below expects exactly one write per case.
        target_.otpWrites.clear();
        target_.otpWriteFails = true;
        target_.otpBytesStoredOnFailure = c.bytesStored;
        target_.otpReadFailsAfterWrite = c.readBackFails;
        ASSERT_TRUE(OpenOnline(StandardDescription()));
        if (c.chipChangedSinceOpening) {
            // Compared with the contents at opening, this byte would count as changed by the
            // write. The expected message proves that the comparison uses a reading taken at OK.
            target_.chipOtp[0] = 0x00;
        }
        messages_.clear();
        TypeAndCommit("0x1FFF7008~0x1FFF700B", "CAFEF00D");
        Apply();
        ASSERT_EQ(target_.otpWrites.size(), 1u);
        EXPECT_EQ(messages_, std::vector<std::string>{c.expected});
    }
}

TEST_F(OptionEditorTest, CancelAfterALockLeavesTheTargetsBuffer) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    editor_->Tree().ToggleCheckWindow(Item("LINE0"));
    // Destroying the editor without Apply stands for Cancel. The lock existed only in the editor's
    // image and goes with it.
    editor_.reset();
    EXPECT_EQ(target_.OneTPBuffer, target_.chipOtp);
    EXPECT_TRUE(target_.otpWrites.empty());
}

TEST_F(OptionEditorTest, AFailedOtpReadShowsItsMessageAndNoOtpLines) {
    target_.otpReadFails = true;
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    EXPECT_EQ(messages_, std::vector<std::string>{"Getting otp bytes failed."});
    // The editor still opens after the failed read, with one header fewer than the four of a full
    // opening.
    EXPECT_EQ(editor_->Tree().TopLevel().size(), 3u);
    EXPECT_EQ(Item("LINE0"), nullptr);
}

TEST_F(OptionEditorTest, ATargetWithoutAnOtpBufferIsGivenOneFromTheChip) {
    // An empty buffer must be filled from the chip during opening, because the OTP rows take their
    // values from it.
    target_.OneTPBuffer.clear();
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    EXPECT_EQ(target_.OneTPBuffer, target_.chipOtp);
    EXPECT_EQ(Item("EF0")->Text(), "0x13121110");
}

TEST_F(OptionEditorTest, ResetWritesTheResetImageAndClosesOnSuccess) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    // Cleared beforehand so that the check after Reset shows the flag being set by a successful
    // write.
    target_.OPTBytesImageValid = false;
    EXPECT_TRUE(editor_->Reset());
    // Reset values replace the registers' bytes, so the second block becomes 0D F0 FE CA. Bytes 2
    // and 3 have no register and keep 0xEE.
    const std::vector<uint8_t> reset = {0xA5, 0x5A, 0xEE, 0xEE, 0x78, 0x56,
                                        0x34, 0x12, 0x0D, 0xF0, 0xFE, 0xCA};
    EXPECT_EQ(target_.optionWrites, std::vector<std::vector<uint8_t>>{reset});
    EXPECT_TRUE(target_.OPTBytesImageValid);
    EXPECT_EQ(messages_, std::vector<std::string>{"Setting option bytes successfully!"});

    messages_.clear();
    target_.optionWrites.clear();
    // For this series code Reset makes three writes: twice an image whose first four bytes are 55
    // 80 00 00, then the real reset image. The order matters, as the last write decides what the
    // chip keeps.
    target_.SeriesCode = 21;
    EXPECT_TRUE(editor_->Reset());
    std::vector<uint8_t> first = reset;
    first[0] = 0x55;
    first[1] = 0x80;
    first[2] = first[3] = 0;
    EXPECT_EQ(target_.optionWrites, (std::vector<std::vector<uint8_t>>{first, first, reset}));

    messages_.clear();
    target_.writeFails = true;
    EXPECT_FALSE(editor_->Reset());
    EXPECT_EQ(messages_, std::vector<std::string>{"Setting option bytes failed!"});
}

TEST_F(OptionEditorTest, ABlockHiddenForThePartIsLeftOutAndHidesReset) {
    // Has to be set before opening, since that is when blocks are matched against the part.
    target_.PartNumber = "QZHIDDEN";
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    EXPECT_EQ(Item("OptionBytes 0x1FFFF808"), nullptr);
    EXPECT_FALSE(editor_->ResetShown());
    TypeAndCommit("WORD_LOW", "0");
    Apply();
    ASSERT_EQ(target_.optionWrites.size(), 1u);
    // The block left out of the tree still takes part in the write with its original bytes 01 to
    // 04, so hiding it does not alter the chip.
    EXPECT_EQ(target_.optionWrites[0],
              (std::vector<uint8_t>{0xA5, 0x5A, 0xEE, 0xEE, 0x00, 0x00, 0x34, 0x12, 0x01, 0x02, 0x03, 0x04}));
}

TEST_F(OptionEditorTest, OfflineHandsOverEveryOptionBlockFromTheResetValues) {
    target_.PartNumber = "QZHIDDEN";
    ASSERT_TRUE(OpenOffline(StandardDescription()));
    EXPECT_FALSE(editor_->ResetShown());
    EXPECT_EQ(Item("OTP 0x40022808"), nullptr);
    EXPECT_EQ(Item("OTPBytes 0x1FFF7000"), nullptr);
    EXPECT_EQ(Item("SPC")->Text(), "0xA5");
    TypeAndCommit("SPC_HIGH", "0");
    Apply();
    ASSERT_EQ(records_.size(), 2u);
    // Offline there is no chip to read, so bytes without a register are 0 instead of 0xEE.
    // Clearing the high half of 0xA5 gives 0x05 and the complement 0xFA.
    EXPECT_EQ(records_[kOptionBase].Data, (std::vector<uint8_t>{0x05, 0xFA, 0, 0, 0x78, 0x56, 0x34, 0x12}));
    // The block hidden for this part is handed over too, filled with zeros, and keeps its place in
    // the order.
    EXPECT_EQ(records_[kHiddenBase].Data, (std::vector<uint8_t>(4, 0)));
    EXPECT_EQ(records_[kHiddenBase].Order, 1);

    // A second run replaces the records; a failed opening hands nothing over.
    ASSERT_TRUE(OpenOffline(StandardDescription()));
    Apply();
    EXPECT_EQ(records_[kOptionBase].Data, (std::vector<uint8_t>{0xA5, 0x5A, 0, 0, 0x78, 0x56, 0x34, 0x12}));
    const auto before = records_;
    // After a failed opening, Apply must leave the earlier records untouched instead of replacing
    // them with empty ones.
    ASSERT_FALSE(OpenOffline("<broken"));
    Apply();
    EXPECT_EQ(records_.size(), before.size());
    EXPECT_EQ(records_[kOptionBase].Data, before.at(kOptionBase).Data);
}

TEST_F(OptionEditorTest, TheDescriptionFollowsTheSelection) {
    ASSERT_TRUE(OpenOnline(StandardDescription()));
    // The handler is called directly, without a click. A field shows its description, a register
    // here its name, and an OTP line its data text.
    editor_->OnSelChanged(Item("SPC_LOW"));
    EXPECT_EQ(editor_->DescriptionText(), "low half");
    editor_->OnSelChanged(Item("SPC"));
    EXPECT_EQ(editor_->DescriptionText(), "SPC");
    editor_->OnSelChanged(Item("LINE1"));
    EXPECT_EQ(editor_->DescriptionText(), "1B1A19181F1E1D1C");
}

}  // namespace
}  // namespace qz::optionbytes::testing
