// The second-generation flash controller of series 32305 and 32305L driven by its series object
// through the probe library against the simulated chip: unlocking, mass, page and range erase,
// programming through the routine, checks by routine, and the OTP write.
#include "tests/support/second_gen_sim_harness.h"

namespace qz::targets::testing {
namespace {

using namespace qz::sim::secondgen;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kData = 0x08800000;

// The i >> 8 term shifts each 256-byte block by one, because i * 7 alone repeats every 256 bytes.
// With seed 0, byte 0 is 0 and byte 256 is 1, so data that lands a whole block away from its place
// does not compare equal.
std::vector<uint8_t> Pattern(size_t length, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<uint8_t>(i * 7 + seed + (i >> 8));
    }
    return bytes;
}

// The option image key of a scenario with area B (halfwords at 24 and 26) from page `first` to
// page `last`.
std::string AreaBKey(uint8_t first, uint8_t last) {
    // Starting from the factory image leaves every option other than area B at its factory value.
    // The bounds are little-endian halfwords, so the page number goes in the low byte and the high
    // byte is zeroed.
    std::vector<uint8_t> image = qz::sim::SecondGenFmc::FactoryOptionBytes();
    image[24] = first;
    image[25] = 0;
    image[26] = last;
    image[27] = 0;
    // The result is a bare JSON member without surrounding braces, in the same form as the
    // flashFaults strings that other tests hand to StartSeries.
    std::string key = R"("optionImage": [)";
    for (size_t i = 0; i < image.size(); ++i) {
        key += (i ? "," : "") + std::to_string(image[i]);
    }
    return key + "]";
}

class SecondGenFlashSimTest : public SecondGenSimTest {};

TEST_F(SecondGenFlashSimTest, UnlockOpensTheControllerAndFailsAfterAWrongKey) {
    StartSeries(k32305);
    EXPECT_NE(Register(kCtl) & kCtlLock, 0u);
    EXPECT_EQ(target_->UnlockFlash(), 1);
    EXPECT_EQ(Register(kCtl) & kCtlLock, 0u);
    // UnlockFlash has just opened the controller, so it is locked again by a direct register write
    // before the wrong key goes in. Otherwise the key would not meet a locked controller.
    QZDAP_WriteD32(0x40022000 + kCtl, kCtlLock);
    QZDAP_WriteD32(0x40022000 + kKey, 0x12345678);  // a wrong key locks until reset
    EXPECT_EQ(target_->UnlockFlash(), 0);
}

TEST_F(SecondGenFlashSimTest, ChipEraseErasesTheMainFlashAndLeavesTheControllerLockedWithoutMer) {
    for (const char* part : {k32305, k32305L}) {
        SCOPED_TRACE(part);
        StartSeries(part);
        FillMain(0x00);
        EXPECT_EQ(target_->EraseChip(), 1);
        // The length comes from the object's own FlashKB, so the same check covers both parts
        // although their main flash differs in size.
        EXPECT_TRUE(AllErased(MainAt(kFlash, target_->FlashKB * 1024)));
        EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
        // Comparing both masked bits with kCtlLock alone demands in one step that the lock is set
        // and MER is clear.
        EXPECT_EQ(Register(kCtl) & (kCtlLock | kCtlMer), kCtlLock);
        // The next page erase erases its page only.
        FillMain(0x00);
        EXPECT_EQ(target_->ErasePageAt(kFlash + 0x400), 1);
        EXPECT_TRUE(AllErased(MainAt(kFlash + 0x400, 0x400)));
        EXPECT_EQ(MainAt(kFlash, 1)[0], 0x00);
        EXPECT_EQ(MainAt(kFlash + 0x800, 1)[0], 0x00);
        EXPECT_TRUE(messages_.empty());
        // Each pass starts a new scenario, so the last one is taken down by hand. The framework
        // runs TearDown once more after the test body, so it has to tolerate a second call.
        TearDown();
    }
}

TEST_F(SecondGenFlashSimTest, EraseOfAWriteProtectedAreaFailsWithWperrAndClearsIt) {
    // Pages of this part are 1 KB, so area B from page 2 to 3 covers 0x08000800 to 0x08000FFF.
    StartSeries(k32305, AreaBKey(2, 3));
    FillMain(0x00);
    // One protected area is enough to refuse the whole chip erase. The check of all 64 KB below
    // shows that unprotected pages keep their zeros too.
    EXPECT_EQ(target_->EraseChip(), 0);
    EXPECT_EQ(target_->ErasePageAt(kFlash + 0x800), 0);
    EXPECT_EQ(messages_, (std::vector<std::string>{"FMC_STAT WPERR!", "FMC_STAT WPERR!"}));
    EXPECT_EQ(Register(kStat) & kStatWpErr, 0u);
    EXPECT_TRUE(AllEqual(MainAt(kFlash, 0x10000), 0x00));
    // Pages outside the area erase, even after the refusals.
    EXPECT_EQ(target_->ErasePageAt(kFlash + 0x1000), 1);
    EXPECT_TRUE(AllErased(MainAt(kFlash + 0x1000, 0x400)));
}

TEST_F(SecondGenFlashSimTest, EraseWithBusyStuckFailsWithItsText) {
    StartSeries(k32305, R"("flashFaults": {"stuckBusy": true})");
    EXPECT_EQ(target_->EraseChip(), 0);
    // This is checked before the page erase that follows, so the list holds the chip erase's
    // message alone.
    EXPECT_EQ(messages_, std::vector<std::string>{"FMC_STAT BSY or WPERR!"});
    EXPECT_EQ(target_->ErasePageAt(kFlash), 0);
}

TEST_F(SecondGenFlashSimTest, PageEraseOutsideTheFlashLeavesTheControllerAlone) {
    StartSeries(k32305);
    FillMain(0x00);
    // The addresses are the last byte below the flash, the first byte past its 64 KB, and one in a
    // different memory region.
    for (uint32_t address : {kFlash - 1, kFlash + 0x10000, 0x20000000u}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(target_->ErasePageAt(address), 0);
        EXPECT_NE(Register(kCtl) & kCtlLock, 0u);  // never unlocked
    }
    EXPECT_TRUE(AllEqual(MainAt(kFlash, 0x10000), 0x00));
}

TEST_F(SecondGenFlashSimTest, RangeEraseErasesEveryPageItTouches) {
    StartSeries(k32305);
    FillMain(0x00);
    EXPECT_EQ(target_->EraseRange(kFlash + 0x600, 0x400), 1);  // the middle of page 1 into page 2
    // The range 0x600 to 0x9FF touches pages 1 and 2, and both go as a whole: 0x400 to 0xBFF. The
    // next two checks look at the last byte of page 0 and the first byte of page 3.
    EXPECT_TRUE(AllErased(MainAt(kFlash + 0x400, 0x800)));
    EXPECT_EQ(MainAt(kFlash + 0x3FF, 1)[0], 0x00);
    EXPECT_EQ(MainAt(kFlash + 0xC00, 1)[0], 0x00);
    EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);
    EXPECT_EQ(target_->EraseRange(kFlash + 0xFC00, 0x800), 0);  // runs past the flash
}

// A range stops at its first refused page: the pages before it erased, none after it, WPERR
// cleared, and the next range erases.
TEST_F(SecondGenFlashSimTest, RangeEraseStopsAtAWriteProtectedPage) {
    StartSeries(k32305, AreaBKey(2, 3));
    FillMain(0x00);
    EXPECT_EQ(target_->EraseRange(kFlash, 5 * 0x400), 0);
    EXPECT_TRUE(AllErased(MainAt(kFlash, 0x800)));
    // Page 4 was in the requested range and is not protected, yet it keeps its zeros because the
    // erase ended at page 2.
    EXPECT_TRUE(AllEqual(MainAt(kFlash + 0x800, 0x10000 - 0x800), 0x00));
    // A single message shows that page 3, also protected, was not tried.
    EXPECT_EQ(messages_, std::vector<std::string>{"FMC_STAT WPERR!"});
    EXPECT_EQ(Register(kStat) & kStatWpErr, 0u);
    EXPECT_EQ(target_->EraseRange(kFlash + 0x1000, 3 * 0x400), 1);
    EXPECT_TRUE(AllErased(MainAt(kFlash + 0x1000, 0xC00)));
    EXPECT_EQ(Register(kCtl) & kCtlPer, 0u);
}

TEST_F(SecondGenFlashSimTest, DataFlashPagesEraseWithTheDataFlashSelect) {
    StartSeries(k32305L);
    FillMain(0x00);
    FillData(0x00);
    // The address need not be the start of a page: 0x205 lies in the 512-byte page 0x200 to 0x3FF.
    EXPECT_EQ(target_->ErasePageAt(kData + 0x200 + 5), 1);  // data page 1, list index 33
    EXPECT_TRUE(AllErased(DataAt(kData + 0x200, 0x200)));
    EXPECT_EQ(DataAt(kData, 0x200), std::vector<uint8_t>(0x200, 0x00));
    EXPECT_EQ(DataAt(kData + 0x400, 1)[0], 0x00);
    EXPECT_EQ(MainAt(kFlash + 0x400, 1)[0], 0x00);  // main page 1 untouched
    // Both select bits must be dropped after a data page, since the main flash erase below goes
    // through the same control register.
    EXPECT_EQ(Register(kCtl) & (kCtlPer | kCtlDataFlash), 0u);
    // A range over the last main page and the first data page erases both, page by page.
    FillData(0x00);
    EXPECT_EQ(target_->EraseRange(kFlash + 0x7C00, 0x400), 1);
    EXPECT_TRUE(AllErased(MainAt(kFlash + 0x7C00, 0x400)));
    // Bytes 0x100 to 0x2FF touch data pages 0 and 1, so 0x000 to 0x3FF is erased and page 2 stays.
    EXPECT_EQ(target_->EraseRange(kData + 0x100, 0x200), 1);
    EXPECT_TRUE(AllErased(DataAt(kData, 0x400)));
    EXPECT_EQ(DataAt(kData + 0x400, 1)[0], 0x00);
    EXPECT_EQ(target_->ErasePageAt(kData + 0x800), 0);  // beyond the 2 KB of data flash
    FillData(0x00);
    EXPECT_EQ(target_->EraseRange(kData + 0x600, 0x400), 0);  // runs off the data flash
    // The range began in the valid last data page, which still holds zeros: a range that leaves
    // the region is refused before anything is erased, unlike one that meets a protected page.
    EXPECT_EQ(DataAt(kData + 0x600, 1)[0], 0x00);
}

TEST_F(SecondGenFlashSimTest, ProgramBySramWritesTheDataAndTheRoutinesCheckIt) {
    StartSeries(k32305);
    // Several turns of the ring, an unaligned start and an odd length.
    const std::vector<uint8_t> data = Pattern(5001, 3);
    // The start is aligned to a word but not to a double word, so the four bytes before it share a
    // double word with the data and must stay erased.
    const uint32_t address = kFlash + 0x804;
    ASSERT_EQ(target_->ProgramBySRAM(data.data(), uint32_t(data.size()), address), 1)
        << ::testing::PrintToString(messages_);
    EXPECT_EQ(MainAt(address, uint32_t(data.size())), data);
    EXPECT_TRUE(AllErased(MainAt(kFlash + 0x800, 4)));
    EXPECT_TRUE(AllErased(MainAt(address + uint32_t(data.size()), 16)));
    EXPECT_EQ(Register(kCtl) & kCtlPg, 0u);
    EXPECT_EQ(target_->ProgressState->ProgressPercent.load(), 100);

    uint32_t sum = 0;
    for (size_t i = 0; i < data.size(); i += 4) {
        // Bytes missing from the last word count as 0xFF, like erased flash. Here 5001 bytes make
        // 1250 full words and one byte, 0xCE, so the last word added is 0xFFFFFFCE. The sum wraps
        // at 32 bits.
        uint32_t word = 0xFFFFFFFF;
        for (size_t j = 0; j < 4 && i + j < data.size(); ++j) {
            word = (word & ~(0xFFu << (8 * j))) | uint32_t(data[i + j]) << (8 * j);
        }
        sum += word;
    }
    uint32_t checksum = sum;
    EXPECT_EQ(target_->MemoryCheck(address, uint32_t(data.size()), checksum), 1);
    uint32_t result = 0;
    EXPECT_EQ(target_->BlankCheck(kFlash + 0x4000, 0x1000, result), 1);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(target_->BlankCheck(kFlash, 0x1000, result), 0);
    // On failure the result is the address where the first content that is not blank begins, here
    // 0x08000804, although the check started at 0x08000000.
    EXPECT_EQ(result, address);
}

TEST_F(SecondGenFlashSimTest, ProgramBySramFailsOnProtectedOrProgrammedFlash) {
    StartSeries(k32305L, AreaBKey(1, 1));  // 32305L: units of 512 bytes, area B = 0x08000200..0x080003FF
    const std::vector<uint8_t> data = Pattern(64);
    EXPECT_EQ(target_->ProgramBySRAM(data.data(), 64, kFlash + 0x200), 0);
    EXPECT_TRUE(AllErased(MainAt(kFlash + 0x200, 64)));
    EXPECT_FALSE(messages_.empty());
    messages_.clear();
    ASSERT_EQ(target_->ProgramBySRAM(data.data(), 64, kFlash + 0x400), 1);
    // Every byte is one higher than in the first pattern. The first goes from 0x00 to 0x01, which
    // needs a cleared bit to return to 1, and programming cannot do that without an erase.
    const std::vector<uint8_t> other = Pattern(64, 1);
    EXPECT_EQ(target_->ProgramBySRAM(other.data(), 64, kFlash + 0x400), 0);
    EXPECT_EQ(MainAt(kFlash + 0x400, 64), data);
    // Data flash programs like main flash.
    ASSERT_EQ(target_->ProgramBySRAM(data.data(), 64, kData + 0x200), 1);
    EXPECT_EQ(DataAt(kData + 0x200, 64), data);
}

TEST_F(SecondGenFlashSimTest, DirectProgrammingPadsToDoubleWordsAndReportsRefusals) {
    StartSeries(k32305L, AreaBKey(1, 1));
    const std::vector<uint8_t> data = Pattern(21, 5);
    // Three bytes of padding in front and 21 of data fill exactly three double words, 0x400 to
    // 0x417. The padding must read as erased, and nothing from 0x418 on may be written.
    EXPECT_EQ(target_->ProgramDirect(data.data(), 21, kFlash + 0x403), 1);
    EXPECT_EQ(MainAt(kFlash + 0x403, 21), data);
    EXPECT_TRUE(AllErased(MainAt(kFlash + 0x400, 3)));
    EXPECT_TRUE(AllErased(MainAt(kFlash + 0x418, 8)));
    EXPECT_EQ(Register(kCtl) & kCtlPg, 0u);
    EXPECT_EQ(target_->ProgramDirect(data.data(), 8, kData), 1);
    EXPECT_EQ(DataAt(kData, 8), std::vector<uint8_t>(data.begin(), data.begin() + 8));
    EXPECT_EQ(target_->ProgramDirect(data.data(), 8, kFlash + 0x200), 0);      // write-protected
    EXPECT_EQ(target_->ProgramDirect(data.data() + 1, 8, kFlash + 0x408), 0);  // not erased
    // Address 0x408 is five bytes past the start at 0x403, so it still holds data[5] to data[12]
    // from the first write.
    EXPECT_EQ(MainAt(kFlash + 0x408, 8), std::vector<uint8_t>(data.begin() + 5, data.begin() + 13));
}

TEST_F(SecondGenFlashSimTest, OtpWriteProgramsTheBlockAndReportsWhatTheChipRefused) {
    StartSeries(k32305L);
    auto& buffer = target_->OneTPBuffer;
    ASSERT_EQ(buffer.size(), 512u);
    std::fill(buffer.begin(), buffer.end(), 0xFF);
    buffer[0] = 0x12;
    // The two changed bytes lie near opposite ends of the 512-byte block, so a write that covers
    // only part of it shows up in the read back.
    buffer[509] = 0x34;
    EXPECT_EQ(target_->WriteOneTPBytes(), 1);
    std::vector<uint8_t> otp(512);
    EXPECT_EQ(target_->ReadOneTPBytes(otp.data()), 1);
    EXPECT_EQ(otp, buffer);
    EXPECT_EQ(Register(kCtl) & kCtlPg, 0u);
    // A cleared bit never returns to 1.
    buffer[0] = 0xFF;
    EXPECT_EQ(target_->WriteOneTPBytes(), 0);
    // The byte is taken from the simulated chip itself, so neither the buffer nor the object's
    // read can hide a change.
    EXPECT_EQ(Controller().OtpBytes()[0], 0x12);
}

TEST_F(SecondGenFlashSimTest, OtpWriteFailsWhenTheControllerStaysBusy) {
    StartSeries(k32305, R"("flashFaults": {"stuckBusy": true})");
    std::fill(target_->OneTPBuffer.begin(), target_->OneTPBuffer.end(), 0xFF);
    target_->OneTPBuffer[8] = 0;
    // The controller is idle before the write and never again after it.
    EXPECT_EQ(target_->WriteOneTPBytes(), 0);
}

TEST_F(SecondGenFlashSimTest, FreezeBitsOfEachSeries) {
    // The two values differ only in bit 2, which is set for the 32305 and not for the 32305L.
    const std::pair<const char*, uint32_t> cases[] = {{k32305, 0x307}, {k32305L, 0x303}};
    for (const auto& [part, bits] : cases) {
        SCOPED_TRACE(part);
        StartSeries(part);
        uint32_t value = 0;
        EXPECT_EQ(target_->FreezePeripherals(), 1);
        EXPECT_EQ(QZDAP_ReadD32(0x40015804, &value), 0u);
        EXPECT_EQ(value, bits);
        EXPECT_EQ(target_->UnfreezePeripherals(), 1);
        EXPECT_EQ(QZDAP_ReadD32(0x40015804, &value), 0u);
        EXPECT_EQ(value, 0u);
        TearDown();
    }
}

TEST_F(SecondGenFlashSimTest, The32305LListsItsDataFlashPagesAndRegion) {
    StartSeries(k32305L);
    // 32 main pages of 1 KB come first, then 4 data pages of 512 bytes, so data page n has list
    // index 32 + n.
    ASSERT_EQ(target_->PageList.size(), 36u);
    EXPECT_EQ(target_->PageList[31].Start, kFlash + 31 * 0x400);
    const PageRecord& data = target_->PageList[32];
    EXPECT_EQ(data.Index, 32u);
    EXPECT_EQ(data.Start, kData);
    // End is inclusive: the last byte of the page, not the start of the next.
    EXPECT_EQ(data.End, kData + 0x1FF);
    EXPECT_EQ(target_->PageList[35].Start, kData + 0x600);
    EXPECT_EQ(target_->GetRangeKind(kData + 0x10, 0x100), 1);
    EXPECT_EQ(target_->GetRangeKind(kFlash + 0x10, 0x100), 0);
    // The range would end at 0x8FF, past the 2 KB of data flash, so it gets neither the data kind
    // 1 nor the main kind 0.
    EXPECT_EQ(target_->GetRangeKind(kData + 0x700, 0x200), 3);
    EXPECT_EQ(Series().PageIndexOf(kFlash + 0x1C00), 7);
}

}  // namespace
}  // namespace qz::targets::testing
