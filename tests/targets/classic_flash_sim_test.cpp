// The classic flash controller driven by the target object through the probe library against
// the simulated chip: unlocking, mass, page and range erase, direct programming, RAM and byte
// writes, reads.
#include <numeric>

#include "sim/chip/classic/classic_fmc_regs.h"
#include "tests/support/byte_patterns.h"
#include "tests/support/classic_sim_harness.h"

namespace qz::targets::testing {
namespace {

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kBank1 = 0x08080000;
constexpr uint32_t kSram = 0x20000000;
constexpr uint32_t kFmc = 0x40022000;
constexpr const char* kSmall = "QZ3201C064";   // 64 KB, 1 KB pages, one bank
constexpr const char* kLarge = "QZ3203V1024";  // 1 MB, 2 KB pages below 0x08080000, 4 KB above

// The i * 7 term repeats every 256 bytes, so the block number i >> 8 is added to keep neighbouring
// blocks apart: with seed 0, byte 0 is 0 while byte 256 is 1792 + 1, which truncates to 1. Data
// stored 256 bytes off its place therefore fails a comparison. Different seeds give tests
// distinguishable contents for the same length.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    }
    return bytes;
}

// 0xFF is the erased state of this flash. An empty vector also counts as erased, so callers must
// pass a range that has bytes in it.
bool AllErased(const std::vector<uint8_t>& bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

// The offset counts from the controller's base. A failed read is recorded as a test failure here,
// so a returned 0 cannot quietly pass for a register whose bits are clear.
uint32_t ReadReg(uint32_t offset) {
    uint32_t value = 0;
    EXPECT_EQ(QZDAP_ReadD32(kFmc + offset, &value), 0u);
    return value;
}

using namespace qz::sim::classicfmc;

// Leaves a PGERR behind in bank 0, as a failed earlier write would.
void LeaveStaleProgramError() {
    // Bank 0 must still be locked on entry, because keys sent to an open bank lock it until reset.
    // Callers therefore run this after Start and before any unlock by the target.
    QZDAP_WriteD32(kFmc + kKey0, kUnlockKey1);
    QZDAP_WriteD32(kFmc + kKey0, kUnlockKey2);
    QZDAP_WriteD32(kFmc + kCtl0, kCtlPg);
    uint8_t byte = 0;
    // With PG set, a single byte written to an odd address is an access the controller refuses
    // with PGERR.
    uint32_t address = kFlash + 3;
    QZDAP_WriteMem(&address, &byte, 1, 0);
    // Only PG is taken back. The status register is not written, so the error flag stays, and bank
    // 0 stays unlocked.
    QZDAP_WriteD32(kFmc + kCtl0, 0);
    // ASSERT_NE leaves only this helper, not the calling test, which runs on with the failure
    // recorded.
    ASSERT_NE(ReadReg(kStat0) & kStatPgErr, 0u);
}

class ClassicFlashSimTest : public ClassicSimTest {};

TEST_F(ClassicFlashSimTest, UnlockOpensBothBanksAndFailsAfterAWrongKey) {
    Start(kLarge);
    EXPECT_EQ(target_->UnlockFlash(), 1);
    EXPECT_EQ(ReadReg(kCtl0) & kCtlLk, 0u);
    EXPECT_EQ(ReadReg(kCtl1) & kCtlLk, 0u);
    // The first unlock left bank 0 open, so it is locked again before the wrong key is sent.
    QZDAP_WriteD32(kFmc + kCtl0, kCtlLk);
    QZDAP_WriteD32(kFmc + kKey0, 0x12345678);  // a wrong key locks bank 0 until reset
    EXPECT_EQ(target_->UnlockFlash(), 0);
    // The lockout belongs to bank 0 alone. Bank 1 is still open from the first unlock and must go
    // on reporting success.
    EXPECT_EQ(target_->UnlockBank1(), 1);
}

TEST_F(ClassicFlashSimTest, ChipEraseErasesEveryBankOfOneAndTwoBankParts) {
    for (const char* part : {kSmall, kLarge}) {
        SCOPED_TRACE(part);
        Start(part);
        FillFlash(0x00);
        EXPECT_EQ(target_->EraseChip(), 1);
        // The length follows the part, 64 KB or 1 MB, so on the large part the check reaches
        // through both banks.
        const auto bytes = FlashAt(kFlash, target_->FlashKB * 1024);
        EXPECT_TRUE(AllErased(bytes));
        EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
        EXPECT_EQ(target_->ProgressState->OperationFailed.load(), 0);
        EXPECT_EQ(ReadReg(kCtl0) & kCtlMer, 0u);
        EXPECT_EQ(ReadReg(kCtl1) & kCtlMer, 0u);
        // Each round starts a new chip, so the fixture is taken down by hand. The framework calls
        // TearDown once more after the test, which means it has to tolerate a second call.
        TearDown();
    }
}

TEST_F(ClassicFlashSimTest, ChipEraseOfAWriteProtectedPartFailsWithItsText) {
    // The list holds eight pairs of value and complement. The pair at index 8 is 254, 1: bit 0 of
    // the value is clear, which write-protects region 0, the first 4 KB.
    Start(kSmall, R"("optionBytes": [165, 90, 255, 0, 255, 0, 255, 0, 254, 1, 255, 0, 255, 0, 255, 0])");
    FillFlash(0x00);
    EXPECT_EQ(target_->EraseChip(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Some bits has error."});
    EXPECT_EQ(target_->ProgressState->OperationFailed.load(), 1);
    // Offset 0x8000 lies well outside the protected region, yet it keeps its 0x00: one protected
    // region makes the controller refuse the whole mass erase.
    EXPECT_EQ(FlashAt(kFlash + 0x8000, 1)[0], 0x00);
    EXPECT_EQ(ReadReg(kCtl0) & kCtlMer, 0u);
}

TEST_F(ClassicFlashSimTest, ChipEraseWithBusyStuckFails) {
    // Busy never clears, so the test ends only because the wait for the erase is bounded.
    Start(kSmall, R"("flashFaults": {"stuckBusy": true})");
    EXPECT_EQ(target_->EraseChip(), 0);
    EXPECT_EQ(target_->ProgressState->OperationFailed.load(), 1);
}

TEST_F(ClassicFlashSimTest, PageEraseErasesExactlyItsPageInEitherBank) {
    Start(kLarge);
    FillFlash(0x00);
    // The old PGERR must be cleared before the erase starts, otherwise it would be taken for an
    // error of this erase. The empty message list at the end confirms it was not reported.
    LeaveStaleProgramError();
    // Any address inside a page selects it: 2048 + 10 erases 2048 to 4095, and the bytes at 2047
    // and 4096 must survive.
    EXPECT_EQ(target_->ErasePageAt(kFlash + 2048 + 10), 1);
    EXPECT_EQ(FlashAt(kFlash + 2047, 1)[0], 0x00);
    EXPECT_TRUE(AllErased(FlashAt(kFlash + 2048, 2048)));
    EXPECT_EQ(FlashAt(kFlash + 4096, 1)[0], 0x00);
    // Bank 1 has 4 KB pages, so the erased range here is 4096 to 8191 from the bank's start.
    EXPECT_EQ(target_->ErasePageAt(kBank1 + 4096), 1);
    EXPECT_TRUE(AllErased(FlashAt(kBank1 + 4096, 4096)));
    EXPECT_EQ(FlashAt(kBank1 + 4095, 1)[0], 0x00);
    EXPECT_EQ(FlashAt(kBank1 + 8192, 1)[0], 0x00);
    EXPECT_EQ(ReadReg(kCtl0) & kCtlPer, 0u);
    EXPECT_EQ(ReadReg(kCtl1) & kCtlPer, 0u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(ClassicFlashSimTest, PageThatWillNotEraseFailsAfterBoundedRetries) {
    Start(kSmall, R"("flashFaults": {"pageWillNotErase": "0x08000400"})");
    FillFlash(0x00);
    EXPECT_EQ(target_->ErasePageAt(kFlash + 0x400), 0);
    // The range holds the pages at 0x000 and 0x400. The first can be erased, so the failure has to
    // come through from the second.
    EXPECT_EQ(target_->EraseRange(kFlash, 0x800), 0);
    EXPECT_EQ(ReadReg(kCtl0) & kCtlPer, 0u);
}

TEST_F(ClassicFlashSimTest, PageEraseOfAProtectedPageSaysTheControllerFailed) {
    Start(kSmall, R"("optionBytes": [165, 90, 255, 0, 255, 0, 255, 0, 254, 1, 255, 0, 255, 0, 255, 0])");
    FillFlash(0x00);
    EXPECT_EQ(target_->ErasePageAt(kFlash), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"FMC has some error."});
    EXPECT_EQ(ReadReg(kCtl0) & kCtlPer, 0u);
    // Regions are 4 KB, so offset 0x1000 is the first byte of region 1. Success here also shows
    // that the refused erase did not block later ones.
    EXPECT_EQ(target_->ErasePageAt(kFlash + 0x1000), 1) << "region 1 is not protected";
}

TEST_F(ClassicFlashSimTest, RangeEraseCoversEveryTouchedPageAndNothingElse) {
    struct Case {
        const char* part;
        uint32_t address;
        uint32_t length;
        uint32_t firstErased;  // every byte of [firstErased, endErased) erased, the bytes around kept
        uint32_t endErased;
    };
    // The start is rounded down and the end up, each by the page size of its own bank. Offset
    // 0x600 plus 0x400 ends at 0xA00 and touches the 1 KB pages at 0x400 and 0x800. The range
    // across the boundary starts 0x900 below it, which rounds to 0x1000 below with 2 KB pages, and
    // ends 0x900 above it, which rounds to 0x1000 above with 4 KB pages.
    const Case cases[] = {
        {kSmall, kFlash + 0x400, 0x400, kFlash + 0x400, kFlash + 0x800},      // one whole page
        {kSmall, kFlash + 0x600, 0x400, kFlash + 0x400, kFlash + 0xC00},      // a page's middle: two pages
        {kSmall, kFlash + 0xFC00, 0x400, kFlash + 0xFC00, kFlash + 0x10000},  // the last page
        {kLarge, kBank1 - 0x900, 0x1200, kBank1 - 0x1000, kBank1 + 0x1000},   // across the bank boundary
        {kLarge, kBank1 + 0x1100, 0x2000, kBank1 + 0x1000, kBank1 + 0x4000},  // inside bank 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.part << " 0x" << std::hex << c.address);
        Start(c.part);
        FillFlash(0x00);
        LeaveStaleProgramError();
        EXPECT_EQ(target_->EraseRange(c.address, c.length), 1);
        EXPECT_TRUE(AllErased(FlashAt(c.firstErased, c.endErased - c.firstErased)));
        // This reads the byte before the range, so a new case must not begin at the first page of
        // the flash.
        EXPECT_EQ(FlashAt(c.firstErased - 1, 1)[0], 0x00);
        // The last-page case ends where the flash ends, and no byte follows it to compare.
        if (c.endErased < kFlash + target_->FlashKB * 1024) {
            EXPECT_EQ(FlashAt(c.endErased, 1)[0], 0x00);
        }
        EXPECT_EQ(ReadReg(kCtl0) & kCtlPer, 0u);
        EXPECT_EQ(ReadReg(kCtl1) & kCtlPer, 0u);
        EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
        TearDown();
    }
}

TEST_F(ClassicFlashSimTest, RangeEraseOfNothingSucceedsAndANegativeLengthIsRefused) {
    Start(kSmall);
    FillFlash(0x00);
    EXPECT_EQ(target_->EraseRange(kFlash + 0x800, 0), 1);
    // As an unsigned number -4 is 0xFFFFFFFC, and adding it to the address wraps to 0x080007FC,
    // below the start. A check of the end address alone would miss that.
    EXPECT_EQ(target_->EraseRange(kFlash + 0x800, static_cast<uint32_t>(-4)), 0);
    // This range lies wholly below the flash and ends exactly where it begins.
    EXPECT_EQ(target_->EraseRange(kFlash - 0x400, 0x400), 0);
    // The flash was filled with 0x00, so a single 0xFF would betray an erase by one of the three
    // calls.
    EXPECT_EQ(std::count(Fmc().FlashBytes().begin(), Fmc().FlashBytes().end(), 0xFF), 0);
}

TEST_F(ClassicFlashSimTest, DirectProgrammingAcrossTheBankBoundary) {
    Start(kLarge);
    // The first 0x100 bytes fall into bank 0 and the other 0x200 into bank 1, so both controllers'
    // registers are used in one call.
    const uint32_t start = kBank1 - 0x100;
    const auto data = Pattern(0x300);
    LeaveStaleProgramError();
    EXPECT_EQ(target_->ProgramDirect(data.data(), 0x300, start), 1);
    EXPECT_EQ(FlashAt(start, 0x300), data);
    EXPECT_EQ(target_->Bank1Start, kBank1);
    EXPECT_EQ(ReadReg(kCtl0) & kCtlPg, 0u);
    EXPECT_EQ(ReadReg(kCtl1) & kCtlPg, 0u);
    // Ending exactly at the boundary stays in bank 0.
    const auto tail = Pattern(0x100, 3);
    EXPECT_EQ(target_->ProgramDirect(tail.data(), 0x100, kBank1 - 0x200), 1);
    EXPECT_EQ(FlashAt(kBank1 - 0x200, 0x100), tail);
}

TEST_F(ClassicFlashSimTest, DirectProgrammingReportsControllerErrorsOfEitherPart) {
    Start(kLarge);
    const auto data = Pattern(0x200);
    // The write starts 0x100 below the boundary, so its bank 0 part succeeds and the used byte is
    // met only in bank 1. The call must still return 0.
    Fmc().FlashBytes()[kBank1 + 0x10 - kFlash] = 0x00;  // not erased: the controller refuses
    EXPECT_EQ(target_->ProgramDirect(data.data(), 0x200, kBank1 - 0x100), 0);
    EXPECT_EQ(ReadReg(kCtl1) & kCtlPg, 0u);
    TearDown();
    Start(kSmall, R"("optionBytes": [165, 90, 255, 0, 255, 0, 255, 0, 254, 1, 255, 0, 255, 0, 255, 0])");
    EXPECT_EQ(target_->ProgramDirect(data.data(), 0x200, kFlash), 0) << "write-protected region";
    // The same data goes into unprotected region 1, so the refusal before it was due to the region
    // and left the controller usable.
    EXPECT_EQ(target_->ProgramDirect(data.data(), 0x200, kFlash + 0x1000), 1);
}

TEST_F(ClassicFlashSimTest, WriteRamWritesSramAndCountsProgress) {
    Start(kSmall);
    const auto data = Pattern(1000);
    EXPECT_EQ(target_->WriteRAM(data.data(), 1000, kSram + 0x100), 1);
    std::vector<uint8_t> back(1000);
    EXPECT_EQ(target_->ReadRange(kSram + 0x100, 1000, back.data()), 1);
    EXPECT_EQ(back, data);
    EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
    // The failed flag is checked after a successful write on the same target, so it must have been
    // raised by this call.
    EXPECT_EQ(target_->WriteRAM(data.data(), 16, 0x60000000), 0) << "nothing mapped there";
    EXPECT_EQ(target_->ProgressState->OperationFailed.load(), 1);
}

TEST_F(ClassicFlashSimTest, WriteBytesWritesMemoryProgramsABlankPageAndRewritesAUsedOne) {
    Start(kSmall);
    const auto bytes = Pattern(8, 9);
    uint32_t length = 8;
    EXPECT_EQ(target_->WriteBytes(bytes.data(), kSram + 0x40, length, 0), 1);
    std::vector<uint8_t> back(8);
    target_->ReadRange(kSram + 0x40, 8, back.data());
    EXPECT_EQ(back, bytes);

    // The return value tells the paths apart: 1 for a plain memory write or programming into a
    // blank page, 2 when the page had to be erased and written back.
    EXPECT_EQ(target_->WriteBytes(bytes.data(), kFlash + 0x410, length, 0), 1) << "blank page";
    EXPECT_EQ(FlashAt(kFlash + 0x410, 8), bytes);

    const auto update = Pattern(8, 40);
    // The eight bytes at 0x420 are still blank, but the previous write used others in the same
    // page. The whole page decides the path, not the target bytes.
    EXPECT_EQ(target_->WriteBytes(update.data(), kFlash + 0x420, length, 0), 2) << "used page";
    EXPECT_EQ(FlashAt(kFlash + 0x410, 8), bytes) << "the page's other bytes are kept";
    EXPECT_EQ(FlashAt(kFlash + 0x420, 8), update);
    // 0x428 plus 0x3D8 is 0x800, so this covers the rest of the page up to its end.
    EXPECT_TRUE(AllErased(FlashAt(kFlash + 0x428, 0x3D8)));
}

TEST_F(ClassicFlashSimTest, WriteBytesNeverLeavesItsPage) {
    Start(kSmall);
    const auto bytes = Pattern(16);
    uint32_t length = 16;
    // 0x3F8 plus 16 is 0x408, eight bytes into the next page. The check that follows looks at both
    // sides of 0x400, so a partial write would show.
    EXPECT_EQ(target_->WriteBytes(bytes.data(), kFlash + 0x3F8, length, 0), 0) << "crosses the page end";
    EXPECT_TRUE(AllErased(FlashAt(kFlash + 0x3F0, 0x20)));
    target_->FlashEnd = kFlash + 0x1FFFF;  // an address the chip's page table does not know
    // Offset 0x18000 is below the raised FlashEnd but past the part's 64 KB, so the refusal has to
    // come from the page lookup.
    EXPECT_EQ(target_->WriteBytes(bytes.data(), kFlash + 0x18000, length, 0), 0);
}

TEST_F(ClassicFlashSimTest, FailedRewriteSaysThePageIsLost) {
    Start(kSmall);
    // One used byte makes this page take the erase-and-rewrite path. With every programming step
    // failing, its old contents cannot be put back after the erase.
    Fmc().FlashBytes()[0x800] = 0x00;
    const auto bytes = Pattern(4);
    uint32_t length = 4;
    Fmc().Faults().failEveryProgram = true;
    EXPECT_EQ(target_->WriteBytes(bytes.data(), kFlash + 0x810, length, 0), 0);
    ASSERT_FALSE(messages_.empty());
    // The message must name the start of the lost page, 0x08000800, and not the address of the
    // write, 0x08000810.
    EXPECT_NE(messages_.back().find("0x08000800"), std::string::npos) << messages_.back();
    EXPECT_NE(messages_.back().find("lost"), std::string::npos) << messages_.back();
}

TEST_F(ClassicFlashSimTest, ReadRangeAndWholeFlashReadWhatTheChipHolds) {
    Start(kSmall);
    const auto image = Pattern(64 * 1024);
    std::copy(image.begin(), image.end(), Fmc().FlashBytes().begin());
    std::vector<uint8_t> part(0x123);
    // Start and length are both odd, and the range runs from 0x3FF1 to 0x4114, so the read has
    // unaligned edges at either end of its whole words.
    EXPECT_EQ(target_->ReadRange(kFlash + 0x3FF1, 0x123, part.data()), 1);
    EXPECT_EQ(part, std::vector<uint8_t>(image.begin() + 0x3FF1, image.begin() + 0x3FF1 + 0x123));
    std::vector<uint8_t> whole(64 * 1024);
    EXPECT_EQ(target_->ReadWholeFlash(whole.data()), 1);
    EXPECT_EQ(whole, image);
    EXPECT_EQ(target_->ReadRange(0x60000000, 4, part.data()), 0);
}

TEST_F(ClassicFlashSimTest, FullCycleEraseProgramVerifyProtectUnprotect) {
    for (const char* part : {kSmall, kLarge}) {
        SCOPED_TRACE(part);
        Start(part);
        FillFlash(0x00);
        const auto image = Pattern(64 * 1024, 17);
        // The steps build on each other: programming needs erased flash, the checksum needs
        // readable flash, and protection comes last because removing it erases everything. ASSERT
        // stops the cycle at the first step that fails.
        ASSERT_EQ(target_->EraseChip(), 1);
        ASSERT_EQ(target_->ProgramBySRAM(image.data(), 64 * 1024, kFlash), 1)
            << (messages_.empty() ? "" : messages_.back());
        uint32_t checksum = WordSum(image);  // what the chip's sum must match
        ASSERT_EQ(target_->MemoryCheck(kFlash, 64 * 1024, checksum), 1);
        EXPECT_EQ(checksum, WordSum(image));
        EXPECT_EQ(FlashAt(kFlash, 64 * 1024), image);

        ASSERT_EQ(target_->ConfigReadProtect(1), 1) << (messages_.empty() ? "" : messages_.back());
        std::vector<uint8_t> word(4);
        EXPECT_EQ(target_->ReadRange(kFlash, 4, word.data()), 0) << "protected";
        ASSERT_EQ(target_->ConfigReadProtect(0), 1) << (messages_.empty() ? "" : messages_.back());
        EXPECT_EQ(target_->ReadRange(kFlash, 4, word.data()), 1);
        // Only the first 64 KB were programmed, but on the large part the check spans both banks.
        EXPECT_TRUE(AllErased(FlashAt(kFlash, target_->FlashKB * 1024))) << "unprotecting erased the flash";
        // The text after << is evaluated only when the check fails, so front() is never called on
        // an empty list.
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        TearDown();
    }
}

}  // namespace
}  // namespace qz::targets::testing
