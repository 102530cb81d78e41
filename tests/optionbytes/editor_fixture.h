// Small descriptions written inline, a target object that records its writes instead of reaching a
// chip, and an editor over both: the option-byte editor's logic without a probe.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gui/optionbytes/option_editor.h"
#include "targets/qz32mcu.h"
#include "tests/optionbytes/tree_helpers.h"
#include "tests/support/temp_dir.h"

namespace qz::optionbytes::testing {

// Builds description text from nested pieces and opens the option-byte editor on it without a
// chip. Field text goes into Register, OtpLine text into OtpGroupXml, and StandardDescription
// joins them into a whole document. EditorTest writes such text to d.xml and opens an OptionEditor
// over its RecordingTarget, whose defaults fit the standard description. What the editor says
// collects in messages_, and what it writes collects in the target's lists. A test has to call
// OpenOnline or OpenOffline before Item, TypeAndCommit or Block, as these go through editor_.
inline std::string Field(const std::string& name, const std::string& range, int offset, int width,
                         const std::string& description = "about it") {
    return "<f><n>" + name + "</n><r>" + range + "</r><d>" + description + "</d><o>" +
           std::to_string(offset) + "</o><w>" + std::to_string(width) + "</w></f>";
}

// A register element; `reset` empty leaves the reset element out.
inline std::string Register(const std::string& name, const std::string& offset, const std::string& width,
                            const std::string& reset, const std::string& fields, bool derived = false,
                            bool readOnly = false) {
    // `derived` puts 0000 instead of FFFF into the m element. The standard description uses it for
    // nSPC, whose reset value 0x5A is the complement of SPC's 0xA5.
    return "<reg><n>" + name + "</n><k>x</k><o>" + offset + "</o><w>" + width + "</w><access>" +
           (readOnly ? "read" : "read-write") + "</access>" +
           (reset.empty() ? "" : "<reset>" + reset + "</reset>") + "<m>" + (derived ? "0000" : "FFFF") +
           "</m><fs>" + fields + "</fs></reg>";
}

// The numbers are passed as text so that a test can also hand in ones that make no sense, such as
// a length of -4. The end address is inclusive: 0x1FFF7000 to 0x1FFF7007 goes with a length of
// 0x8.
inline std::string OtpLine(const std::string& name, const std::string& start, const std::string& end,
                           bool lockable, const std::string& length, const std::string& lockOffset = "0x0",
                           const std::string& lockWidth = "0x8", const std::string& locked = "0x0") {
    return "<l><n>" + name + "</n><k>x</k><s>" + start + "</s><e>" + end + "</e><lk>" +
           (lockable ? "0x1" : "0x0") + "</lk><len>" + length + "</len><lo>" + lockOffset + "</lo><lw>" +
           lockWidth + "</lw><lv>" + locked + "</lv></l>";
}

inline std::string OtpGroupXml(const std::string& name, const std::string& lockArea,
                               const std::string& lines) {
    // The group's own range is fixed at 0x1FFF7000 to 0x1FFF701F, the 32 bytes of
    // RecordingTarget's OTP block, whatever lines are passed in.
    return "<g><n>" + name + "</n><k>x</k><a>0x0</a><b>0x0</b><lock>" + lockArea +
           "</lock><t>note</t><s>0x1FFF7000</s><e>0x1FFF701F</e><ls>" + lines + "</ls></g>";
}

// The standard test description: an 8-byte option block with SPC (split into fields) and its
// complement and a 32-bit word; a 4-byte block hidden for part "QZHIDDEN"; an OTP-type block of
// 8 bytes; and an OTP region of 32 bytes at 0x1FFF7000 with a lockable and a plain line.
inline std::string StandardDescription(const std::string& otpLines = "") {
    const std::string lines =
        otpLines.empty() ? OtpLine("LINE0", "0x1FFF7000", "0x1FFF7007", true, "0x8", "0x0", "0x8", "0x0") +
                               OtpLine("LINE1", "0x1FFF7008", "0x1FFF700F", false, "0x8")
                         : otpLines;
    // SPC's fields fill its 8 bits without a gap: the reset value 0xA5 reads as 5 in bits 0 to 3,
    // 0 in bit 4 and 5 in bits 5 to 7. Bytes 2 and 3 of the first block belong to no register. The
    // two blocks without a type add up to 12 bytes, the target's OPTBytesSize.
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<OPBytesBlocks>
  <b baseAddress="0x1FFFF800" length="8"/>
  <b baseAddress="0x1FFFF808" length="4" hidden="QZHIDDEN"/>
  <b baseAddress="0x40022808" length="8" type="OTP"/>
</OPBytesBlocks>
<G baseAddress="0x1FFFF800">)" +
           Register("SPC", "0x0", "0x8", "0xA5",
                    Field("SPC_LOW", "", 0, 4, "low half") + Field("SPC_B4", "", 4, 1, "bit four") +
                        Field("SPC_HIGH", "", 5, 3)) +
           Register("nSPC", "0x1", "0x8", "0x5A", Field("nSPC", "", 0, 8), true) +
           Register("WORD", "0x4", "0x20", "0x12345678",
                    Field("WORD_LOW", "0x08000000~", 0, 16) +
                        Field("WORD_HIGH", "0x08020000~0x0803FFFF", 16, 16)) +
           R"(</G>
<G baseAddress="0x1FFFF808">)" +
           Register("HID", "0x0", "0x20", "0xCAFEF00D", Field("HID_V", "", 0, 32)) + R"(</G>
<G baseAddress="0x40022808">)" +
           Register("EF0", "0x0", "0x20", "0x0", Field("EF0_V", "", 0, 32)) + R"(</G>
<OTPBytesBlocks><o/></OTPBytesBlocks>
<R baseAddress="0x1FFF7000">)" +
           OtpGroupXml("GRP", "0x1FFF7018", lines) + "</R>\n";
}

// Records what it is asked to write; its OTP block is `chipOtp`.
class RecordingTarget : public QZ32MCU {
public:
    // The image is filled with 0xEE, which occurs in no reset value of the standard description,
    // so a shown value tells whether it came from the image or from a reset. FlashEnd is the last
    // byte of 128 KB from 0x08000000, so WORD_HIGH's range, starting at 0x08020000, begins just
    // past the flash.
    RecordingTarget() {
        SeriesCode = 1;
        PartNumber = "QZ3201C064";
        FlashEnd = 0x0801FFFF;
        FlashKB = 128;
        OPTBytesSize = 12;
        OPTBytesImage.assign(12, 0xEE);
        OPTBytesImageValid = true;
        OneTPBase = 0x1FFF7000;
        OneTPSize = 32;
        OneTPBuffer.assign(32, 0xFF);
        chipOtp.assign(32, 0xFF);
    }

    // Returns 1 on success and 0 on failure, and counts failed calls too. With
    // otpReadFailsAfterWrite, reads work until a write has been recorded, so only the reading back
    // fails.
    int32_t ReadOneTPBytes(uint8_t* buffer) override {
        ++otpReads;
        if (otpReadFails || (otpReadFailsAfterWrite && !otpWrites.empty())) {
            return 0;
        }
        std::copy_n(chipOtp.begin(), std::min<size_t>(chipOtp.size(), size_t(OneTPSize)), buffer);
        return 1;
    }
    // The image is copied into the list before the result is decided, so a failed write is
    // recorded as well.
    int32_t WriteOPTBytes() override {
        optionWrites.push_back(OPTBytesImage);
        return writeFails ? 0 : 1;
    }
    // A successful write is only recorded: chipOtp keeps its bytes, and a later read returns what
    // the test put there. Only a failing write changes it, and then by at most
    // otpBytesStoredOnFailure bytes.
    int32_t WriteOneTPBytes() override {
        otpWrites.push_back(OneTPBuffer);
        if (!otpWriteFails) {
            return 1;
        }
        // A failed write may still have stored the first bytes it was given.
        std::copy_n(OneTPBuffer.begin(),
                    std::min({otpBytesStoredOnFailure, OneTPBuffer.size(), chipOtp.size()}), chipOtp.begin());
        return 0;
    }

    std::vector<uint8_t> chipOtp;
    bool otpReadFails = false;
    bool otpReadFailsAfterWrite = false;
    bool otpWriteFails = false;
    size_t otpBytesStoredOnFailure = 0;
    bool writeFails = false;
    int otpReads = 0;
    std::vector<std::vector<uint8_t>> optionWrites;
    std::vector<std::vector<uint8_t>> otpWrites;
};

class EditorTest : public ::testing::Test {
protected:
    // Opens the editor online over the target's option image, from `description`.
    bool OpenOnline(const std::string& description) {
        editor_ = OptionEditor::Online(target_, target_.OPTBytesImage, Sink());
        return editor_->Open(dir_.Write("d.xml", description));
    }
    bool OpenOffline(const std::string& description, int32_t size = 12) {
        // The default size of 12 matches the standard description's two option blocks, 8 and 4
        // bytes.
        editor_ = OptionEditor::Offline(target_, size, Sink());
        return editor_->Open(dir_.Write("d.xml", description));
    }
    MessageFn Sink() {
        // Messages are appended and opening does not clear them, so a test that opens several
        // descriptions clears messages_ itself.
        return [this](const std::string& text) { messages_.push_back(text); };
    }

    OptionTreeItem* Item(const std::string& label) { return FindItem(editor_->Tree(), label); }
    void TypeAndCommit(const std::string& label, const std::string& text) {
        // The qualified name is needed because this member hides the free function of the same
        // name.
        testing::TypeAndCommit(editor_->Tree(), label, text);
    }
    // Returns a copy, and an empty vector both for a block that does not exist and for one without
    // data.
    std::vector<uint8_t> Block(uint32_t base) {
        const OptionBlock* block = editor_->Model().FindBlock(base);
        return block && block->data ? *block->data : std::vector<uint8_t>{};
    }

    qz::test_support::TempDir dir_;
    RecordingTarget target_;
    std::vector<std::string> messages_;
    // Declared last so that it is destroyed first, while the target and the message list that its
    // callback reaches still exist.
    std::unique_ptr<OptionEditor> editor_;
};

}  // namespace qz::optionbytes::testing
