// Series 32101 driven by its series object through the probe library against the simulated chip:
// every flash operation through the non-secure alias with TrustZone off and through both aliases
// with TrustZone on, option word 8 as found after each, the controller's faults, the option words
// and the protection and TrustZone levels.
#include <cstring>

#include "tests/support/secure_sim_harness.h"

namespace qz::targets::testing {
namespace {

// Each test starts a simulated chip from a JSON description, works on it through target_ or
// Series(), and then looks at the chip's own flash, option words and fuses as well as the return
// value. Option word 8 can be in use as a secure page range while the target also needs it for its
// own operations, so it is compared with its starting value after successes and failures alike.
// The e-fuse fixtures work the same way on the one-time area, and the last one covers a part whose
// option image and TrustZone state come from its fuses. Faults are set in the JSON or switched on
// after the start.
constexpr uint32_t kRangeWord8 = 0x00500040;  // pages 64 to 80
// TrustZone on; pages 0 to 31 secure by word 2, 64 to 80 by word 8.
const std::string kTrustZoneOn =
    R"({"trustZone": true, "options": ["0xFFFF00AA", "0xFFFFFFFF", "0x001F0000", "0xFFFFFFFF", "0xFFFFFFFF",
        "0x3FF", "0xFFFFFFFF", "0xFFFFFFFF", "0x00500040", "0x3FF"]})";

class SecureSeriesSimTest : public SecureSimTest {
protected:
    // Programs through the routine, then checks by checksum, blank check and read-back.
    void ProgramAndCheck(uint32_t address, const std::vector<uint8_t>& data) {
        SCOPED_TRACE(address);
        const auto length = static_cast<uint32_t>(data.size());
        ASSERT_EQ(target_->ProgramBySRAM(data.data(), length, address), 1);
        EXPECT_EQ(FlashBytesAt(address, length), data);
        // The expected checksum comes from the source data and not from the flash, so a routine
        // that programmed or summed the wrong bytes cannot agree with itself.
        uint32_t sum = WordSum(data);
        EXPECT_EQ(target_->MemoryCheck(address, length, sum), 1);
        uint32_t blank = 0;
        // The range now holds data, so 0 is the right answer here; an erased range gives 1.
        EXPECT_EQ(target_->BlankCheck(address, length, blank), 0);
        std::vector<uint8_t> read(length);
        EXPECT_EQ(target_->ReadRange(address, length, read.data()), 1);
        EXPECT_EQ(read, data);
        // One look after four operations is enough: a range left open by any of them would still
        // stand in word 8.
        EXPECT_EQ(Controller().OptionRegister(8), expectedWord8_);
    }

    // The value word 8 must have after each operation. A test whose chip starts with a range in
    // word 8 has to set this before it calls ProgramAndCheck.
    uint32_t expectedWord8_ = qz::sim::securefmc::kNoRange;
};

TEST_F(SecureSeriesSimTest, TrustZoneOffRunsEverythingThroughTheNonSecureAlias) {
    StartSeries();
    EXPECT_EQ(Series().SecureMode, 0);
    EXPECT_EQ(target_->FlashBase, 0x08000000u);
    EXPECT_EQ(target_->SRAMBase, 0x20000000u);
    // FlashEnd is the last byte, not the one after it: 256 KB is 0x40000, so the end is
    // 0x0803FFFF.
    EXPECT_EQ(target_->FlashEnd, 0x0803FFFFu);

    // Two pages of 0x800 and 100 bytes more, so data lies in the pages at 0x08001000, 0x08001800
    // and 0x08002000 and each erase below has a filled page after it to spare.
    const std::vector<uint8_t> data = Pattern(0x1000 + 100);
    ProgramAndCheck(0x08001000, data);
    uint32_t blank = 1;
    EXPECT_EQ(target_->BlankCheck(0x08010000, 0x800, blank), 1);

    // A page erase takes its page; a range of one aligned page takes that page only.
    EXPECT_EQ(target_->ErasePageAt(0x08001000), 1);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08001000, 0x800), 0xFF));
    EXPECT_EQ(FlashBytesAt(0x08001800, 4), std::vector<uint8_t>(data.begin() + 0x800, data.begin() + 0x804));
    // The range ends at 0x08001FFF. An end taken as start plus length would touch 0x08002000 and
    // erase a third page, which the next check would show.
    EXPECT_EQ(target_->EraseRange(0x08001800, 0x800), 1);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08001800, 0x800), 0xFF));
    EXPECT_EQ(FlashBytesAt(0x08002000, 4),
              std::vector<uint8_t>(data.begin() + 0x1000, data.begin() + 0x1004));

    // 300 is a multiple of four but not of eight, so the data ends in the middle of an 8-byte
    // unit; the four bytes after it must still read as erased.
    const std::vector<uint8_t> direct = Pattern(300, 9);
    EXPECT_EQ(target_->ProgramDirect(direct.data(), 300, 0x08004000), 1);
    EXPECT_EQ(FlashBytesAt(0x08004000, 300), direct);
    EXPECT_EQ(FlashBytesAt(0x08004000 + 300, 4), std::vector<uint8_t>(4, 0xFF));

    EXPECT_EQ(target_->EraseChip(), 1);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08000000, 256 * 1024), 0xFF));
    EXPECT_EQ(Controller().OptionRegister(8), qz::sim::securefmc::kNoRange);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SecureSeriesSimTest, TrustZoneOnReachesSecureAndNonSecurePagesAndKeepsOptionWord8) {
    StartSeries(kTrustZoneOn);
    // Has to be set before the first ProgramAndCheck, which compares word 8 with it.
    expectedWord8_ = kRangeWord8;
    EXPECT_EQ(Series().SecureMode, 1);
    // The secure alias of the flash differs from 0x08000000 by bit 26, those of the SRAM and the
    // controller by bit 28; all three bases must move together.
    EXPECT_EQ(target_->FlashBase, 0x0C000000u);
    EXPECT_EQ(target_->SRAMBase, 0x30000000u);
    EXPECT_EQ(target_->FMCBase, 0x50022000u);
    EXPECT_EQ(target_->GetRangeKind(0x08000000, 0x100), 0);  // the non-secure twin is flash too
    // Both addresses have the offset 0x10800, which is page 33 at 0x800 bytes a page, so the page
    // number must not depend on the alias.
    EXPECT_EQ(Series().PageIndexOf(0x0C010800), Series().PageIndexOf(0x08010800));

    // 0x900 bytes are one page and 0x100 more, so each write below also crosses a page boundary.
    const std::vector<uint8_t> secure = Pattern(0x900, 1);
    const std::vector<uint8_t> nonSecure = Pattern(0x900, 2);
    ProgramAndCheck(0x0C000000, secure);     // page 0, secure by word 2
    ProgramAndCheck(0x08010000, nonSecure);  // page 32, non-secure
    ProgramAndCheck(0x0C020000, secure);     // page 64, secure by word 8

    // Direct programming: the secure side first, the non-secure one when that is refused.
    const std::vector<uint8_t> direct = Pattern(300, 3);
    EXPECT_EQ(target_->ProgramDirect(direct.data(), 300, 0x0C001000), 1);
    // Offset 0x11000 is page 34, outside both secure ranges, so this write succeeds only through
    // the second, non-secure attempt.
    EXPECT_EQ(target_->ProgramDirect(direct.data(), 300, 0x08011000), 1);
    // The data went in through 0x0C001000 and is looked up at 0x08001000: the two aliases name the
    // same cells.
    EXPECT_EQ(FlashBytesAt(0x08001000, 300), direct);
    EXPECT_EQ(FlashBytesAt(0x08011000, 300), direct);

    EXPECT_EQ(target_->ErasePageAt(0x0C000000), 1);
    EXPECT_EQ(target_->ErasePageAt(0x08010000), 1);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08000000, 0x800), 0xFF));
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08010000, 0x800), 0xFF));
    // Page 1 still holds the tail of the first write, so the secure erase of page 0 stopped at its
    // boundary.
    EXPECT_EQ(FlashBytesAt(0x08000800, 1)[0], secure[0x800]);
    EXPECT_EQ(target_->EraseRange(0x0C000800, 0x800), 1);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08000800, 0x800), 0xFF));
    EXPECT_EQ(FlashBytesAt(0x08001000, 300), direct);
    // 0x900 bytes from 0x08010800 end at 0x080110FF. Page 34 is only partly covered but goes as a
    // whole, and with it the 300 bytes programmed there above.
    EXPECT_EQ(target_->EraseRange(0x08010800, 0x900), 1);  // pages 33 and 34
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08010800, 0x1000), 0xFF));
    EXPECT_EQ(Controller().OptionRegister(8), kRangeWord8);

    EXPECT_EQ(target_->EraseChip(), 1);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08000000, 256 * 1024), 0xFF));
    // The mass erase must hand the range back too, not only the page operations.
    EXPECT_EQ(Controller().OptionRegister(8), kRangeWord8);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SecureSeriesSimTest, RangeEraseOfNothingSucceedsAndANegativeLengthIsRefused) {
    StartSeries();
    FillAll(0x00);
    EXPECT_EQ(target_->EraseRange(0x08001000, 0), 1);
    // As a signed number this length is below zero. It must be turned down before any page is
    // erased, which the zero-filled flash confirms.
    EXPECT_EQ(target_->EraseRange(0x08001000, 0x80000000u), 0);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08000000, 256 * 1024), 0x00));
}

TEST_F(SecureSeriesSimTest, ARefusedPageFailsEveryOperationOnItAndClearsTheFlags) {
    StartSeries(R"({"refusedPage": 3})");
    FillAll(0x00);
    EXPECT_EQ(target_->ErasePageAt(0x08001800), 0);
    // Page 4 keeps its zeros, so the loop ends at the first failure and does not skip the refused
    // page and go on.
    EXPECT_EQ(target_->EraseRange(0x08001000, 0x1800), 0);  // pages 2 to 4: stops at page 3
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08001800, 0x800), 0x00));
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08002000, 0x800), 0x00));
    EXPECT_EQ(Controller().OptionRegister(8), qz::sim::securefmc::kNoRange);
    EXPECT_EQ(target_->EraseChip(), 0);  // the mass erase is refused too
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08001800, 4), 0x00));

    // With the page erased beforehand, the failure below can only come from the refusal and not
    // from programming over old data.
    FillAll(0xFF);
    const std::vector<uint8_t> data = Pattern(8);
    EXPECT_EQ(target_->ProgramDirect(data.data(), 8, 0x08001800), 0);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08001800, 8), 0xFF));
    uint32_t stat = 0;
    ASSERT_EQ(QZDAP_ReadD32(0x4002200C, &stat), 0u);
    // Bits 2 to 4 of the status register must be clear again, or the next operation would find the
    // flags of this one.
    EXPECT_EQ(stat & 0x1C, 0u);
}

TEST_F(SecureSeriesSimTest, ASecureRangeThatCannotOpenStopsSecureOperationsBeforeTheFlash) {
    StartSeries(R"({"trustZone": true, "secureRangeWriteIgnored": true})");
    FillAll(0x00);
    EXPECT_EQ(target_->EraseChip(), 0);
    const std::vector<uint8_t> data = Pattern(64);
    EXPECT_EQ(target_->ProgramBySRAM(data.data(), 64, 0x0C000000), 0);
    uint32_t sum = 0;
    // The flash is all zeros, so a word sum of 0 would match; result 0 therefore means that the
    // check itself was refused and not that the data differed.
    EXPECT_EQ(target_->MemoryCheck(0x0C000000, 64, sum), 0);
    std::vector<uint8_t> read(64);
    EXPECT_EQ(target_->ReadRange(0x0C000000, 64, read.data()), 0);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08000000, 256 * 1024), 0x00));
}

TEST_F(SecureSeriesSimTest, AStuckControllerEndsTheEraseAndPutsWord8Back) {
    StartSeries(R"({"trustZone": true, "stuckBusy": true, "options": ["0xFFFF00AA", "0xFFFFFFFF", "0x3FF",
        "0xFFFFFFFF", "0xFFFFFFFF", "0x3FF", "0xFFFFFFFF", "0xFFFFFFFF", "0x00500040", "0x3FF"]})");
    // The busy flag never clears here, so this limit is what ends the wait, and a small one keeps
    // the test short.
    target_->ErasePollLimit = 20;
    EXPECT_EQ(target_->EraseChip(), 0);
    // Giving up on the wait must still pass through the step that restores word 8; otherwise a
    // timeout would leave the chip with another secure range than it had.
    EXPECT_EQ(Controller().OptionRegister(8), kRangeWord8);
}

TEST_F(SecureSeriesSimTest, ProtectionGoesToLevel1AndBackErasingTheFlash) {
    StartSeries();
    FillAll(0x00);
    EXPECT_EQ(target_->ConfigReadProtect(1), 1);
    EXPECT_EQ(target_->ReadActualReadProtect(), 1);
    EXPECT_EQ(target_->ReadProtectActual, 1);
    EXPECT_EQ(target_->ConfigReadProtect(0), 1);
    // The return value only says that the level could be read. The state is in ReadProtectActual,
    // so 1 here goes together with a state of 0.
    EXPECT_EQ(target_->ReadActualReadProtect(), 1);
    EXPECT_EQ(target_->ReadProtectActual, 0);
    // Leaving level 1 erases the flash, which is why it was filled with zeros at the start.
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08000000, 256 * 1024), 0xFF));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SecureSeriesSimTest, Level3TurnsTrustZoneOnAndLevel4TurnsItOffOnlyFromLevel1) {
    StartSeries();
    // Levels 3 and 4 are not stronger protection: 3 switches TrustZone on and 4 switches it off,
    // together with the read protection.
    EXPECT_EQ(target_->HighestReadProtectLevel, 4);
    EXPECT_EQ(target_->ConfigReadProtect(3), 1);
    // The object must change to the secure bases in the same call, because its next access already
    // goes through them.
    EXPECT_EQ(Series().SecureMode, 1);
    EXPECT_EQ(target_->FlashBase, 0x0C000000u);
    EXPECT_TRUE(Controller().TrustZone());

    EXPECT_EQ(target_->ConfigReadProtect(4), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"You should set RDP to level 1 first."});
    EXPECT_TRUE(Controller().TrustZone());

    // The message of the refused attempt is dropped, so that the empty list at the end speaks for
    // the second attempt alone.
    messages_.clear();
    FillAll(0x00);
    // Level 1 has to come first. Level 4 then removes TrustZone and protection together and erases
    // the flash, so the zeros written just before must be gone at the end.
    EXPECT_EQ(target_->ConfigReadProtect(1), 1);
    EXPECT_EQ(target_->ConfigReadProtect(4), 1);
    EXPECT_FALSE(Controller().TrustZone());
    EXPECT_FALSE(Controller().ReadProtected());
    EXPECT_EQ(Series().SecureMode, 0);
    EXPECT_EQ(target_->FlashBase, 0x08000000u);
    EXPECT_TRUE(AllAre(FlashBytesAt(0x08000000, 256 * 1024), 0xFF));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SecureSeriesSimTest, IgnoredOptionProgrammingFailsTheLevelCheck) {
    StartSeries(R"({"optionProgramIgnored": true})");
    EXPECT_EQ(target_->ConfigReadProtect(1), 0);
    // No error comes from the programming itself; only reading the level afterwards shows that
    // nothing changed.
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
    EXPECT_FALSE(Controller().ReadProtected());
}

TEST_F(SecureSeriesSimTest, WriteOptionBytesWritesWords0To5AndRefusesEditsOfTheOthers) {
    StartSeries(kTrustZoneOn);
    // Words are stored low byte first, so byte 4 of the image is the lowest byte of word 1, and
    // 0xFFFFFFFF becomes 0xFFFFFF12.
    target_->OPTBytesImage[4] = 0x12;  // word 1
    EXPECT_EQ(target_->WriteOPTBytes(), 1);
    EXPECT_EQ(Controller().StoredOptions()[1], 0xFFFFFF12u);
    EXPECT_EQ(Controller().OptionRegister(8), kRangeWord8);
    EXPECT_TRUE(messages_.empty());

    // A fresh image makes the edit of word 7 the only difference from the chip.
    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    target_->OPTBytesImage[4 * 7] = 0x00;  // word 7: not written by this series
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
    EXPECT_EQ(Controller().StoredOptions()[7], 0xFFFFFFFFu);

    target_->OPTBytesImageValid = false;
    messages_.clear();
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
}

// Bit 31 of option word 6 is only ever cleared by the write: the chip ends with the image, or the
// write is refused before anything changes.
TEST_F(SecureSeriesSimTest, OptionWord6Bit31FollowsTheImageOrNothingChanges) {
    struct Case {
        const char* chipWord6;
        uint32_t imageWord6;
        int32_t result;
        uint32_t storedWord6;
    };
    const Case cases[] = {
        {"0xFFFFFFFF", 0xFFFFFFFF, 1, 0xFFFFFFFF},  // a factory chip written with its own image
        {"0xFFFFFFFF", 0x7FFFFFFF, 1, 0x7FFFFFFF},
        {"0x7FFFFFFF", 0x7FFFFFFF, 1, 0x7FFFFFFF},
        {"0x7FFFFFFF", 0xFFFFFFFF, 0, 0x7FFFFFFF},  // the bit cannot be set again
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chipWord6);
        SCOPED_TRACE(c.imageWord6);
        // Each case needs a chip with its own word 6, hence the start inside the loop and the
        // TearDown at its end. The framework calls TearDown once more after the body, so it has to
        // bear a second call.
        StartSeries(
            std::string(R"({"options": ["0xFFFF00AA", "0xFFFFFFFF", "0x3FF", "0xFFFFFFFF", "0xFFFFFFFF",
            "0x3FF", ")") +
            c.chipWord6 + R"(", "0xFFFFFFFF", "0x3FF", "0x3FF"]})");
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        // Plain auto takes a copy; a reference would change along with the chip and always compare
        // equal.
        const auto before = Controller().StoredOptions();
        std::memcpy(target_->OPTBytesImage.data() + 4 * 6, &c.imageWord6, 4);
        // ReadOPTBytes fills the image again below, so the bytes handed to the write are kept here
        // for the comparison.
        std::vector<uint8_t> written = target_->OPTBytesImage;
        EXPECT_EQ(target_->WriteOPTBytes(), c.result);
        EXPECT_EQ(Controller().StoredOptions()[6], c.storedWord6);
        ASSERT_EQ(target_->ReadOPTBytes(), 1);
        if (c.result == 1) {
            EXPECT_EQ(target_->OPTBytesImage, written) << "the chip holds the image";
        } else {
            EXPECT_EQ(Controller().StoredOptions(), before) << "a refused write changes nothing";
        }
        TearDown();
    }
}

// Fuses: word 0 = 0x11223344, index 8 = 0xA0 0xA1 0xA2 0xA3, index 199 = 0x5A, the rest 0.
const std::string kFuses = []() {
    // Indexes 0 to 2 are whole words in bytes 0 to 11. From index 8 on, index n lies at byte n +
    // 12, so index 8 is byte 20 and index 199 is byte 211, the last one.
    std::vector<uint32_t> bytes(212, 0);
    bytes[0] = 0x44, bytes[1] = 0x33, bytes[2] = 0x22, bytes[3] = 0x11;
    for (uint32_t i = 0; i < 4; ++i) {
        bytes[8 + 12 + i] = 0xA0 + i;
    }
    bytes[199 + 12] = 0x5A;
    std::string text = R"({"efuse": [)";
    for (size_t i = 0; i < bytes.size(); ++i) {
        text += (i ? "," : "") + std::to_string(bytes[i]);
    }
    // The closing brace is left to the user of the string, so that further keys such as a fault
    // can be added after the fuse list.
    return text + "]";
}();

class SecureEfuseSimTest : public SecureSimTest {
protected:
    // The control register; the word after it holds the index and size of the latest item. In
    // kClock, bit 19 is the clock enable that must be off again after a write.
    static constexpr uint32_t kCtl = 0x40022800;
    static constexpr uint32_t kClock = 0x40023800 + 0x8C;
    uint32_t Word(uint32_t address) {
        uint32_t value = 0;
        EXPECT_EQ(QZDAP_ReadD32(address, &value), 0u);
        return value;
    }
};

TEST_F(SecureEfuseSimTest, ReadsEveryItemIntoTheBufferLayout) {
    StartSeries(kFuses + "}");
    ASSERT_EQ(target_->ReadOneTPPieces(), 1);
    const std::vector<uint8_t>& buffer = target_->OneTPBuffer;
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin(), buffer.begin() + 4),
              (std::vector<uint8_t>{0x44, 0x33, 0x22, 0x11}));
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + 20, buffer.begin() + 24),
              (std::vector<uint8_t>{0xA0, 0xA1, 0xA2, 0xA3}));
    EXPECT_EQ(buffer[211], 0x5A);                  // index 199, read a byte at a time
    // The simulated fuse at this byte is 0, so 0xFF can only be what the buffer held before the
    // read.
    EXPECT_EQ(buffer[150], 0xFF);                  // index 138 does not exist: not read
    EXPECT_EQ(Word(kCtl + 4), 216u | 32u << 8);    // the last item: index 216, 32 bytes
    EXPECT_EQ(Series().ReadEfuseItem(5, 4), 0);    // not an item
    EXPECT_EQ(Series().ReadEfuseItem(140, 4), 0);  // absent
}

TEST_F(SecureEfuseSimTest, WritesOnlyTheItemsThatDifferAndReadsThemBack) {
    StartSeries(kFuses + "}");
    ASSERT_EQ(target_->ReadOneTPPieces(), 1);
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);  // the buffer as read: nothing to program
    // Fuses cannot be restored, so items equal to the chip must be skipped and not programmed
    // again with the same value.
    EXPECT_EQ(Controller().Efuse().ProgramCount(), 0u);

    ASSERT_EQ(target_->ReadOneTPPieces(), 1);
    target_->OneTPBuffer[12 + 64] = 0x0F;   // index 64
    target_->OneTPBuffer[12 + 172] = 0xF0;  // index 172, byte-wise
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    EXPECT_EQ(Controller().Efuse().Fuses()[12 + 64], 0x0F);
    EXPECT_EQ(Controller().Efuse().Fuses()[12 + 172], 0xF0);
    // Index 64 takes one operation. Index 172 is handled a byte at a time in a group of four, so
    // one changed byte there costs four, five in all.
    EXPECT_EQ(Controller().Efuse().ProgramCount(), 1u + 4u);
    EXPECT_EQ(Word(kCtl) & 0x2, 0u);
    EXPECT_EQ(Word(kClock) & 0x00080000, 0u);

    // A fuse that is blown cannot go back: the read-back tells.
    ASSERT_EQ(target_->ReadOneTPPieces(), 1);
    // Byte 20 is index 8 and holds 0xA0; asking for 0x00 would need bits 5 and 7 cleared.
    target_->OneTPBuffer[20] = 0x00;
    EXPECT_EQ(target_->WriteOneTPBytes(), 0);
    EXPECT_EQ(Controller().Efuse().Fuses()[20], 0xA0);
    EXPECT_EQ(Series().WriteEfuseItem(2, 0x000000F0), 1);
    EXPECT_EQ(Controller().Efuse().Fuses()[8], 0xF0);
}

TEST_F(SecureEfuseSimTest, AnOperationThatNeverEndsFailsAndLeavesWriteModeAndClockOff) {
    StartSeries(kFuses + R"(, "efuseNeverEnds": true})");
    EXPECT_EQ(target_->ReadOneTPPieces(), 0);
    EXPECT_EQ(target_->OneTPBuffer[0], 0x44);  // the items without a start still read
    EXPECT_EQ(target_->WriteOneTPBytes(), 0);  // the fresh read fails: nothing written
    EXPECT_EQ(Controller().Efuse().ProgramCount(), 0u);
    EXPECT_EQ(Series().WriteEfuseItem(1, 0x0), 1);  // read without a start, and as wanted
    // Wanting 0x3 where the fuses hold 0 calls for a real programming operation, which never
    // finishes. Write mode and clock must be switched off on this path as well.
    EXPECT_EQ(Series().WriteEfuseItem(1, 0x3), 0);
    EXPECT_EQ(Word(kCtl) & 0x2, 0u);
    EXPECT_EQ(Word(kClock) & 0x00080000, 0u);
}

TEST_F(SecureSeriesSimTest, AnUnreadableOptionStatusKeepsTheTrustZoneStateInUse) {
    StartSeries(kTrustZoneOn);
    // Set only after the start, so the target is already on the secure aliases. Taking the failed
    // read for TrustZone off would send it back to the non-secure bases while the chip is still
    // secure.
    Controller().Faults().obstatUnreadable = true;
    target_->ReadOPTBytes();
    EXPECT_EQ(messages_, std::vector<std::string>{"read OBSTAT error"});
    EXPECT_EQ(Series().SecureMode, 1);
    EXPECT_EQ(target_->FlashBase, 0x0C000000u);
    EXPECT_EQ(target_->SRAMBase, 0x30000000u);
}

class FlashlessSimTest : public SecureEfuseSimTest {
protected:
    // The cast to a reference throws if another part was started, so StartSeries must have been
    // given the flashless part first.
    QZ32MCU_32101_0Flash& Flashless() { return dynamic_cast<QZ32MCU_32101_0Flash&>(*target_); }
};

TEST_F(FlashlessSimTest, TrustZoneAndOptionWordsComeFromTheEfuses) {
    // E-fuse word 1 = 1 (TrustZone), word 2 = 0x40.
    StartSeries(R"({"efuse": [0,0,0,0, 1,0,0,0, 64,0,0,0]})", k32101Flashless);
    EXPECT_EQ(Flashless().SecureMode, 1);
    // The secure alias of the e-fuse controller at 0x40022800, plus 8.
    EXPECT_EQ(target_->OneTPBase, 0x50022808u);
    EXPECT_EQ(target_->FlashBase, 0x0C000000u);
    EXPECT_EQ(Flashless().QSPIBase, 0x50025800u);
    EXPECT_EQ(std::vector<uint8_t>(target_->OPTBytesImage.begin(), target_->OPTBytesImage.begin() + 12),
              (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0, 64, 0, 0, 0}));
    // The protection fuse is bit 1 of word 2. The value 0x40 has only bit 6 set, so a non-zero
    // word 2 must not be taken for protection.
    EXPECT_EQ(target_->ReadProtectRequested, 0);
}

TEST_F(FlashlessSimTest, Level1IsSetOnceThroughEfuseWord2AndOptionBytesAreNotWritten) {
    StartSeries("{}", k32101Flashless);
    EXPECT_EQ(Flashless().SecureMode, 0);
    EXPECT_EQ(target_->ConfigReadProtect(1), 1);
    EXPECT_EQ(Controller().Efuse().Fuses()[8], 0x02);
    EXPECT_EQ(target_->ReadProtectRequested, 1);
    // Taken after the first call, so an unchanged count shows that the second one blew nothing.
    const uint32_t programs = Controller().Efuse().ProgramCount();
    EXPECT_EQ(target_->ConfigReadProtect(1), 1);
    EXPECT_EQ(Controller().Efuse().ProgramCount(), programs);  // already in force: nothing blown

    ASSERT_EQ(target_->ReadOPTBytes(), 1);
    target_->OPTBytesImage[0] = 0x55;
    // This part has no option words to write, and the edited image must not reach the fuses
    // either, where a mistake would be permanent.
    EXPECT_EQ(target_->WriteOPTBytes(), 0);
    EXPECT_EQ(Controller().StoredOptions(), qz::sim::SecureFmc::FactoryOptions());
    EXPECT_EQ(Controller().Efuse().ProgramCount(), programs);
}

// The window program sets an asker and confirms first; anything but Yes blows no fuse.
TEST_F(FlashlessSimTest, WithAnAskerLevel1IsSetOnlyAfterYes) {
    StartSeries("{}", k32101Flashless);
    std::vector<std::string> questions;
    bool answer = false;
    // The asker holds references to the two locals above, so it is removed at the end of the test
    // before they go out of scope.
    SetQuestionAsker([&](const SimpleStr& text, const SimpleStr&) {
        questions.emplace_back(text.View());
        return answer;
    });
    const uint32_t programs = Controller().Efuse().ProgramCount();
    EXPECT_EQ(target_->ConfigReadProtect(1), 0);
    EXPECT_EQ(Controller().Efuse().ProgramCount(), programs);
    EXPECT_EQ(target_->ConfigReadProtect(0), 1) << "lowering asks nothing";
    ASSERT_EQ(questions.size(), 1u);
    const std::string indent(35, ' ');
    EXPECT_EQ(questions[0], "The MCU will be protected, and CANNOT be recovered,\r\n" + indent +
                                "Confirm to do this, please click \"Yes\";\r\n" + indent +
                                "Otherwise please click \"No\".");
    answer = true;
    EXPECT_EQ(target_->ConfigReadProtect(1), 1);
    EXPECT_EQ(Controller().Efuse().Fuses()[8], 0x02);
    SetQuestionAsker({});
}

TEST_F(FlashlessSimTest, ProtectionIsRefusedWhenEfuseWord2CannotBeRead) {
    StartSeries("{}", k32101Flashless);
    Controller().Efuse().Faults().dataUnreadable = true;
    // Without word 2 the target cannot tell whether level 1 is already in force, so it must stop
    // before it blows a fuse.
    EXPECT_EQ(target_->ConfigReadProtect(1), 0);
    EXPECT_EQ(Controller().Efuse().ProgramCount(), 0u);
    EXPECT_EQ(Controller().Efuse().Fuses()[8], 0x00);
}

}  // namespace
}  // namespace qz::targets::testing
