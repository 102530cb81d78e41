// The series 3271 object against its simulated chip: recognition by its identification words,
// its regions, programming through the routine and directly in 32-byte flash words, erases by
// address, read protection through the option word, mass erase with the protections the user
// chooses to remove, the halt codes, the unlock, and the OTP block.
#include <numeric>

#include "sim/chip/free_watchdog.h"
#include "sim/dp/fault_plan.h"
#include "tests/support/hp_sim_harness.h"

namespace qz::targets::testing {
namespace {

using namespace qz::sim::hpfmc;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kNoWriteProtection = 0xFFFFFFFF;
// The start unit sits in the low half-word and the end unit in the high one.
constexpr uint32_t kSomeDcrpArea = 0x00200010;  // units 0x10 to 0x20
constexpr uint32_t kSomeScrArea = 0x00300030;   // start = end still counts as an area

using Series3271SimTest = HpSimTest;

TEST_F(Series3271SimTest, RecognisedByItsIdsWithItsRegionsWatchdogAndFreezeWords) {
    StartSeries(k3271);
    QZ32MCU_3271& s = Series();
    EXPECT_EQ(s.PartNumber.View(), k3271);
    // 2 MB of flash. Bank1Start, checked through the last region below, lies at 0x083C0000 and so
    // beyond the end of this part.
    EXPECT_EQ(s.FlashEnd, 0x081FFFFFu);
    ASSERT_EQ(s.SRAMRegions.size(), 2u);
    EXPECT_EQ(s.SRAMRegions[1].Start, 0x30000000u);
    EXPECT_EQ(s.SRAMRegions[1].End, 0x30007FFFu);
    ASSERT_EQ(s.WPRegions.size(), 22u);
    EXPECT_EQ(s.WPRegions.at(21).End, s.Bank1Start - 1) << "22 regions cover 0x3C0000 bytes";
    // Not the size of every region: 22 times 0x40000 would be 0x580000, well over the 0x3C0000
    // bytes they cover. Code that needs a region's bounds has to take them from the table.
    EXPECT_EQ(s.WPRegionSize, 0x40000u);

    EXPECT_EQ(s.FreezePeripherals(), 1);
    EXPECT_EQ(Word(0xE00E1004) & 0x07, 0x07u);
    EXPECT_EQ(Word(0xE0042034), 0x100u);
    EXPECT_EQ(Word(0xE0042054), 0x40000u);
    EXPECT_EQ(s.UnfreezePeripherals(), 1);
    // The OR is 0 just when all three words are 0, so one check covers the whole unfreeze.
    EXPECT_EQ(Word(0xE00E1004) | Word(0xE0042034) | Word(0xE0042054), 0u);
    EXPECT_EQ(s.StopWindowWatchdog(), 1);
    EXPECT_EQ(s.ArmFreeWatchdog(), 1);
    EXPECT_EQ(Word(0x58004804), 7u) << "longest prescaler";
}

TEST_F(Series3271SimTest, ImageOfTwoPartsIsErasedProgrammedByTheRoutineAndVerified) {
    StartSeries(k3271);
    FillMain(0x00);
    struct Part {
        uint32_t address;
        std::vector<uint8_t> data;
    };
    // The second part is awkward at both ends. It starts 20 bytes into a 32-byte flash word and
    // ends at offset 0x5401A, 26 bytes into another, so the routine has to pad the last 6 bytes.
    const Part parts[] = {{kFlash + 0x1000, Pattern(120 * 1024, 1)},
                          {kFlash + 0x40014, Pattern(80 * 1024 + 6, 9)}};
    // Taken before any programming, since the check after the loop asks for an increase and not
    // for a fixed count.
    const uint32_t reloadsBefore =
        OnChip([](qz::sim::PartChip& chip) { return chip.Chip().Watchdog().Reloads(); });
    for (const Part& p : parts) {
        // The main flash was filled with zeros, so programming works just where this erase has
        // been. It clears whole pages, which is why the bytes in front of each part turn 0xFF too.
        ASSERT_EQ(Series().EraseRange(p.address, uint32_t(p.data.size())), 1);
        ASSERT_EQ(Series().ProgramBySRAM(p.data.data(), uint32_t(p.data.size()), p.address), 1)
            << messages_.back();
        EXPECT_EQ(MainAt(p.address, uint32_t(p.data.size())), p.data);
        // The programming bit must be off again after each part.
        EXPECT_EQ(ControllerRegister(kCtl) & kCtlPg, 0u);
    }
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(MainAt(kFlash + 0x1000 - 4, 4), std::vector<uint8_t>(4, 0xFF)) << "erased with its page";
    EXPECT_EQ(MainAt(kFlash + 0x40014 + 80 * 1024 + 6, 2), std::vector<uint8_t>(2, 0xFF))
        << "padding kept erased";
    EXPECT_GT(OnChip([](qz::sim::PartChip& chip) { return chip.Chip().Watchdog().Reloads(); }), reloadsBefore)
        << "the routine reloads the watchdog itself";

    // The sum is worked out from the source data and handed to MemoryCheck, so the chip's contents
    // are compared with what was meant to be written.
    uint32_t checksum = WordSum(parts[0].data);
    EXPECT_EQ(Series().MemoryCheck(parts[0].address, uint32_t(parts[0].data.size()), checksum), 1);
    // Starts at 1 so that the 0 expected for a blank range has to come from the call. The range is
    // the 20 bytes in front of the second part.
    uint32_t blank = 1;
    EXPECT_EQ(Series().BlankCheck(kFlash + 0x40000, 0x14, blank), 1);
    EXPECT_EQ(blank, 0u);
}

TEST_F(Series3271SimTest, DirectProgrammingInWholeErasedFlashWords) {
    StartSeries(k3271Small);
    QZ32MCU_3271& s = Series();
    const uint32_t end = s.FlashEnd;
    const std::vector<uint8_t> eight = Pattern(8, 0x40);
    // 8 bytes at ...1C: a 64-byte block from the lower flash-word boundary.
    ASSERT_EQ(s.ProgramDirect(eight.data(), 8, kFlash + 0x101C), 1);
    std::vector<uint8_t> expected(64, 0xFF);
    // The eight bytes cover offsets 0x1C to 0x23 and so straddle two flash words, 0x1000 and
    // 0x1020. The 56 bytes around them must stay 0xFF.
    std::copy(eight.begin(), eight.end(), expected.begin() + 0x1C);
    EXPECT_EQ(MainAt(kFlash + 0x1000, 64), expected);

    const std::vector<uint8_t> across = Pattern(16, 0x22);
    // The range starts 8 bytes before the end of the flash and is 16 long. It has to be refused as
    // a whole: the half that would fit must not be written either.
    EXPECT_EQ(s.ProgramDirect(across.data(), 16, end - 7), 0) << "running past FlashEnd";
    EXPECT_TRUE(AllBytes(MainAt(end - 31, 32), 0xFF)) << "nothing written";

    const std::vector<uint8_t> tail = Pattern(40, 0x11);
    // 40 bytes back from the end is 24 bytes into a flash word, so the range takes the last 8
    // bytes of one word and the whole of the final one.
    EXPECT_EQ(s.ProgramDirect(tail.data(), 40, end - 39), 1) << "a range ending at FlashEnd";
    EXPECT_EQ(MainAt(end - 39, 40), tail);

    // An address above FlashEnd is not treated as flash but written as ordinary memory, here the
    // second SRAM region, and read back from there.
    EXPECT_EQ(s.ProgramDirect(across.data(), 16, 0x30000100), 1) << "beyond FlashEnd: plain memory";
    std::vector<uint8_t> sram(16);
    ASSERT_EQ(s.ReadRange(0x30000100, 16, sram.data()), 1);
    EXPECT_EQ(sram, across);

    // The eight bytes at 0x1000 are still 0xFF, but the same flash word already holds data at
    // 0x101C. A flash word is programmed once as a whole, so the write must be refused.
    EXPECT_EQ(s.ProgramDirect(eight.data(), 8, kFlash + 0x1000), 0) << "its flash word is programmed";
    EXPECT_EQ(MainAt(kFlash + 0x1000, 64), expected);
    EXPECT_EQ(ControllerRegister(kCtl) & kCtlPg, 0u);
    EXPECT_TRUE(messages_.empty());
}

TEST_F(Series3271SimTest, WriteProtectedRegionRefusesProgrammingAndErases) {
    StartSeries(k3271);
    // A clear bit protects. Region 1 covers offsets 0x10000 to 0x1FFFF. The setting is made behind
    // the object's back, so the option read that follows is needed before it can know.
    Controller().SetProtections(kFactoryOptionWord, kNoDcrpArea, kNoScrArea, ~(1u << 1));  // region 1
    ASSERT_EQ(Series().ReadOPTBytes(), 1);
    EXPECT_EQ(Series().WPPresent, 1);
    EXPECT_EQ(Series().IsRangeWriteProtected(kFlash + 0x10000, 4), 1);
    const std::vector<uint8_t> data = Pattern(32, 3);
    EXPECT_EQ(Series().ProgramDirect(data.data(), 32, kFlash + 0x10000), 0);
    // Error flags left standing would make the next operation look failed.
    EXPECT_EQ(ControllerRegister(kStat) & kStatClearable, 0u) << "flags cleared";
    EXPECT_EQ(Series().ErasePageAt(kFlash + 0x12000), 0);
    // The range ends just below 0x12000 and touches the 16 KB pages at 0xC000 and 0x10000. The
    // first is open and the second lies in region 1, so the call as a whole fails.
    EXPECT_EQ(Series().EraseRange(kFlash + 0xE000, 0x4000), 0) << "its second page is protected";
    // Three calls are refused but two messages are left; the list is compared whole, so an extra
    // message would fail the test.
    EXPECT_EQ(messages_, (std::vector<std::string>{"FMC_STAT BSY or WPERR!", "FMC_STAT BSY or WPERR!"}));
    EXPECT_EQ(ControllerRegister(kCtl) & (kCtlSectorErase | kCtlPg), 0u);
    // Programming an open region straight after the refusals shows that they leave the controller
    // usable.
    EXPECT_EQ(Series().ProgramDirect(data.data(), 32, kFlash + 0x20000), 1) << "region 2 is open";
}

TEST_F(Series3271SimTest, RangeEraseCountsPagesByAddressAcrossBank1Start) {
    StartSeries(k3271Large);
    QZ32MCU_3271& s = Series();
    ASSERT_EQ(s.FlashEnd, 0x083FFFFFu);
    FillMain(0x00);
    // 0x083B8000 plus 0x10000 ends at 0x083C8000, with Bank1Start (0x083C0000) in the middle: two
    // 16 KB pages on each side. The pages next to both ends must keep their zeros.
    EXPECT_EQ(s.EraseRange(0x083B8000, 0x10000), 1);
    EXPECT_TRUE(AllBytes(MainAt(0x083B8000, 0x10000), 0xFF));
    EXPECT_TRUE(AllBytes(MainAt(0x083B4000, 0x4000), 0x00));
    EXPECT_TRUE(AllBytes(MainAt(0x083C8000, 0x4000), 0x00));
    EXPECT_EQ(s.ProgressState->ProgressPercent, 100);

    EXPECT_EQ(s.EraseRange(0x083F0000, 0), 1) << "nothing to erase";
    EXPECT_TRUE(AllBytes(MainAt(0x083F0000, 0x4000), 0x00));
    // 0x80000000 is the lowest value of a signed 32-bit length. It must be refused before a page
    // is touched, while length 0 counts as success.
    EXPECT_EQ(s.EraseRange(0x083F0000, 0x80000000u), 0) << "a negative length";
    EXPECT_TRUE(AllBytes(MainAt(0x083F0000, 0x4000), 0x00));
}

TEST_F(Series3271SimTest, ReadProtectionOnAndOffChangingOnlyItsByte) {
    StartSeries(k3271Small);
    const uint32_t otherBits = 0x12340056;
    // Set after StartSeries and with no option read in the test, so ConfigReadProtect has to fetch
    // the other bits from the chip to keep them. The protection value is in bits 8 to 15.
    Controller().SetProtections(otherBits | 0xAA00, kNoDcrpArea, kNoScrArea, kNoWriteProtection);
    FillMain(0x5C);
    struct Case {
        int32_t level;
        uint8_t value;
    };
    for (const Case c : {Case{1, 0xBB}, Case{0, 0xAA}}) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(Series().ConfigReadProtect(c.level), 1);
        EXPECT_TRUE(messages_.empty()) << messages_.front();
        EXPECT_EQ(Controller().ReadProtection(), c.value);
        // The shift binds tighter than the OR, so level 1 gives 0x12340056 | 0xBB00 = 0x1234BB56.
        EXPECT_EQ(Controller().Register(kOptionWord), otherBits | uint32_t(c.value) << 8);
        EXPECT_EQ(Series().ReadProtectActual, c.level != 0 ? 1 : 0);
    }
    EXPECT_TRUE(AllBytes(MainAt(kFlash, 0x100), 0xFF)) << "lifting protection erased the flash";

    // The chip ignores the programming, so the call has to notice that the option word did not
    // change instead of trusting the finished sequence.
    Controller().Faults().optionProgramIgnored = true;
    EXPECT_EQ(Series().ConfigReadProtect(1), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
}

TEST_F(Series3271SimTest, OptionWriteNeedsAnImageReadFromTheChip) {
    StartSeries(k3271Small);
    ASSERT_EQ(Series().ReadOPTBytes(), 1);
    // Byte 32 is the lowest byte of word 8 of the image, the write-protect word. 0xFE clears bit
    // 0, which gives 0xFFFFFFFE in the register and protects region 0.
    Series().OPTBytesImage[4 * 8] = 0xFE;  // region 0
    EXPECT_EQ(Series().WriteOPTBytes(), 1);
    EXPECT_EQ(Controller().Register(kWriteProtect), 0xFFFFFFFEu);
    EXPECT_TRUE(Controller().Protected(kFlash));

    // The bytes themselves are still good; clearing the flag alone must be enough to refuse the
    // write.
    Series().OPTBytesImageValid = false;
    EXPECT_EQ(Series().WriteOPTBytes(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Fail to set option bytes"});
}

TEST_F(Series3271SimTest, MassEraseAsksAboutEachProtectionOnlyInTheWindowProgram) {
    StartSeries(k3271Small);
    // All three kinds of protection are set at once, so each of the three questions has a cause.
    // The zero fill after the read shows whether an erase took place.
    Controller().SetProtections(kFactoryOptionWord, kSomeDcrpArea, kSomeScrArea, ~(1u << 3));
    ASSERT_EQ(Series().ReadOPTBytes(), 1);
    FillMain(0x00);
    // The library asks nothing and removes nothing: the protected region stops the erase.
    EXPECT_EQ(Series().EraseChip(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"FMC_STAT BSY or WPERR!"});
    EXPECT_EQ(Controller().Register(kDcrpArea), kSomeDcrpArea);
    EXPECT_TRUE(AllBytes(MainAt(kFlash, 0x100), 0x00));

    // Removals that do not take effect stop before the erase.
    messages_.clear();
    AnswerQuestions(true);
    // The answer is yes to all, but the chip ignores the change. Erasing at this point would run
    // with the protections still on.
    Controller().Faults().optionProgramIgnored = true;
    EXPECT_EQ(Series().EraseChip(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"Option bytes configuration did not work."});
    EXPECT_TRUE(AllBytes(MainAt(kFlash, 0x100), 0x00));

    messages_.clear();
    // The failed attempt has already asked its questions, so the list is emptied to compare those
    // of the next attempt alone, including their order.
    questions_.clear();
    Controller().Faults().optionProgramIgnored = false;
    EXPECT_EQ(Series().EraseChip(), 1);
    EXPECT_EQ(questions_, (std::vector<std::string>{"Information: Do you want to remove DCRP area?",
                                                    "Information: Do you want to remove SCR area?",
                                                    "Information: Do you want to remove write protect?"}));
    EXPECT_TRUE(messages_.empty()) << messages_.front();
    uint32_t start = 0;
    uint32_t end = 0;
    // -1 means that no area is set.
    EXPECT_EQ(Series().ReadDCRPRange(start, end), -1);
    EXPECT_EQ(Series().ReadSCRRange(start, end), -1);
    EXPECT_FALSE(Controller().Protected(kFlash + 3 * 0x10000));
    EXPECT_TRUE(AllBytes(MainAt(kFlash, 0x100), 0xFF));
}

TEST_F(Series3271SimTest, MassEraseAnsweredNoKeepsTheAreas) {
    StartSeries(k3271Small);
    Controller().SetProtections(kFactoryOptionWord, kSomeDcrpArea, kSomeScrArea, kNoWriteProtection);
    ASSERT_EQ(Series().ReadOPTBytes(), 1);
    AnswerQuestions(false);
    FillMain(0x00);
    // With no write-protected region the mass erase goes ahead, although both areas are kept.
    EXPECT_EQ(Series().EraseChip(), 1);
    EXPECT_EQ(questions_.size(), 2u) << "no write protection, no third question";
    EXPECT_EQ(Controller().Register(kDcrpArea), kSomeDcrpArea);
    EXPECT_EQ(Controller().Register(kScrArea), kSomeScrArea);
    EXPECT_TRUE(AllBytes(MainAt(kFlash, 0x100), 0xFF));

    Controller().Faults().stuckBusy = true;
    EXPECT_EQ(Series().EraseChip(), 0);
    EXPECT_EQ(messages_.back(), "Please DO NOT reset or power off, Wait for about 20 seconds and reconnect!");
    // The mass-erase bit has to be cleared even when the controller stays busy and the erase
    // fails.
    EXPECT_EQ(ControllerRegister(kCtl) & kCtlMassErase, 0u);
}

// A data-register access of the memory port that fails: reset-and-halt names its step.
struct HaltCase {
    bool read;
    uint32_t nth;
    uint32_t times;
    const char* text;
};

TEST_F(Series3271SimTest, ResetAndHaltNamesTheFailingStep) {
    StartSeries(k3271Small);
    // Reads and writes are counted separately. Sorted by code, the spoiled accesses run write,
    // read, write, write, read, read, read, so adding or moving an access in the sequence shifts
    // the codes. The text is compared exactly, including the extra space in code 1.
    for (const HaltCase c :
         {HaltCase{false, 1, 1, "halt error code : 1"}, HaltCase{true, 1, 1, "halt error code :2"},
          HaltCase{false, 2, 1, "halt error code :3"}, HaltCase{false, 3, 1, "halt error code :4"},
          HaltCase{true, 2, 1, "halt error code :5"}, HaltCase{true, 3, 1, "halt error code :6"},
          HaltCase{true, 4, 0, "halt error code :7"}}) {
        SCOPED_TRACE(c.text);
        messages_.clear();
        qz::sim::FaultRule rule;
        rule.kind = qz::sim::FaultKind::Fault;
        rule.ap = true;
        rule.read = c.read;
        rule.address = 0x0C;
        rule.nth = c.nth;
        rule.times = c.times;
        InjectTransferFault(rule);
        EXPECT_EQ(Series().ResetAndHaltCPU(), 0);
        EXPECT_EQ(messages_.back(), c.text);
        // The rule is removed before the next case, otherwise it could also hit that case's
        // accesses. The lambda returns 0 because WithBus is given a callable with a result here.
        sim_->Sim().WithBus([](qz::sim::UsbBus& bus) {
            bus.FindBySerial("F1")->Firmware().State<qz::sim::DebugSide>().target->Port().Faults().Clear();
            return 0;
        });
    }
    messages_.clear();
    // No transfer fails now; the core just never reports a halt, which has a code of its own.
    CoreFaults().neverHalts = true;
    EXPECT_EQ(Series().ResetAndHaltCPU(), 0);
    EXPECT_EQ(messages_, std::vector<std::string>{"halt error code :8"});
    CoreFaults().neverHalts = false;
    // The same call succeeds once the fault is lifted, so the earlier failures left nothing behind
    // that blocks it.
    EXPECT_EQ(Series().ResetAndHaltCPU(), 1);
}

TEST_F(Series3271SimTest, UnlockFlashLeavesTheOptionWordAtPlus0x50Alone) {
    StartSeries(k3271Small);
    // A precondition: an unlock that wrote to this word could go unseen if it did not start with
    // bits set. The full value is compared at the end.
    ASSERT_NE(ControllerRegister(0x50) & 0x80, 0u) << "bit 7 of the further option word is set";
    EXPECT_EQ(Series().UnlockFlash(), 1);
    EXPECT_TRUE(messages_.empty());
    EXPECT_EQ(ControllerRegister(kCtl) & kCtlLock, 0u);
    EXPECT_EQ(Controller().Register(0x50), 0xFFFFFFFFu);
}

TEST_F(Series3271SimTest, OtpWritesOnlyTheWordsTheBufferChanges) {
    StartSeries(k3271Small);
    QZ32MCU_3271& s = Series();
    ASSERT_EQ(s.ReadOneTPPieces(), 1);
    EXPECT_TRUE(AllBytes(s.OneTPBuffer, 0));
    // Bytes 4 and 7 belong to the same 32-bit word, 0x12000078, so storing them must count as a
    // single write.
    s.OneTPBuffer[4] = 0x78;
    s.OneTPBuffer[7] = 0x12;
    s.OneTPBuffer[20] = 0x55;  // offsets 16 to 31 do not exist: refused, nothing written
    EXPECT_EQ(s.WriteOneTPBytes(), 0);
    ASSERT_FALSE(messages_.empty());
    EXPECT_EQ(
        messages_.back(),
        "The OTP block has no bytes at offsets 16 to 31, which must be 0: the bytes at 20 cannot be stored.");
    // The bad byte at 20 has to be found before the good word at 4 is written, so the whole buffer
    // is checked first.
    EXPECT_EQ(Otp().Writes(), 0u);
    messages_.clear();
    s.OneTPBuffer[20] = 0x00;
    EXPECT_EQ(s.WriteOneTPBytes(), 1);
    EXPECT_EQ(Otp().Writes(), 1u);
    std::vector<uint8_t> otp(Otp().OtpBytes().begin(), Otp().OtpBytes().end());
    EXPECT_EQ(otp[4], 0x78);
    EXPECT_EQ(otp[7], 0x12);
    EXPECT_EQ(otp[20], 0x00);

    // The buffer is refreshed from the chip, so the write that follows finds no difference and the
    // write counter stays at 1.
    ASSERT_EQ(s.ReadOneTPPieces(), 1);
    EXPECT_EQ(s.WriteOneTPBytes(), 1) << "an unchanged buffer";
    EXPECT_EQ(Otp().Writes(), 1u) << "writes nothing";

    Otp().Faults().neverDone = true;
    // A real change is waiting in the buffer, so the counter staying at 1 proves that the write
    // gave up when it could not read the present contents.
    s.OneTPBuffer[40] = 0x01;
    EXPECT_EQ(s.WriteOneTPBytes(), 0) << "the fresh read never ends";
    EXPECT_EQ(s.ReadOneTPPieces(), 0);
    EXPECT_EQ(s.ReadOTPItem(16, 4), 0) << "no such offset";
    EXPECT_EQ(Otp().Writes(), 1u);
}

}  // namespace
}  // namespace qz::targets::testing
