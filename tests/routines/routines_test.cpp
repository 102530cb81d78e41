// The target routines running on the simulated core: programming through the ring buffer,
// blank check and checksum, with the mailbox convention the host relies on.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "routines/routine_images.h"
#include "routines/routine_mailbox.h"
#include "sim/chip/classic/classic_chip.h"
#include "tests/routines/routine_host.h"
#include "tests/sim/sim_debugger.h"

namespace qz::routines {
namespace generated {
// Only the baseline core test uses this image, handing it to BlankCheck in place of the default
// one.
extern const uint8_t kBlankCheckArmv7m[];  // built for Armv7-M, for this test only
extern const uint32_t kBlankCheckArmv7mSize;
}  // namespace generated
namespace {

using testing::kMailbox;
using testing::kRingEnd;
using testing::kRingStart;
using testing::RoutineHost;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kFlashSize = 64 * 1024;

// Repeatable data from a linear congruential sequence: the same seed gives the same bytes, so a
// failure can be reproduced. Bits 16 to 23 of each state are used, as the low bits of such a
// sequence repeat quickly. Seed 1 gives state 0x41C67EA6 and a first byte of 0xC6.
std::vector<uint8_t> Pattern(size_t length, uint32_t seed) {
    std::vector<uint8_t> bytes(length);
    uint32_t x = seed;
    for (uint8_t& b : bytes) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return bytes;
}

sim::ClassicChipConfig ChipConfig(uint32_t sliceInstructions) {
    sim::ClassicChipConfig config;
    config.flash.flashSize = kFlashSize;
    config.core.sliceInstructions = sliceInstructions;
    return config;
}

// A complete simulated chip for each test, so faults, flash contents and lock state do not leak
// from one test to the next. Tests drive the routine through host_ and compare either through
// debugger_, as a probe would read, or directly in the flash array.
class RoutinesTest : public ::testing::Test {
protected:
    explicit RoutinesTest(uint32_t sliceInstructions = sim::CortexMConfig{}.sliceInstructions)
        : chip_(bus_, ChipConfig(sliceInstructions)), debugger_(bus_, chip_.Core()), host_(debugger_) {}

    // Direct access to the array behind the controller: writes here need no unlocking and can also
    // turn 0 bits back into 1. Indexes are offsets from kFlash, not addresses.
    std::span<uint8_t> Flash() { return chip_.Fmc().FlashBytes(); }
    void FillFlash(uint32_t offset, std::span<const uint8_t> bytes) {
        // There is no bounds check, so offset plus size must stay within kFlashSize.
        std::copy(bytes.begin(), bytes.end(), Flash().begin() + offset);
    }

    // The order of these members matters: the chip is built on the bus, the debugger on the bus
    // and the chip's core, and the host on the debugger. They are destroyed in reverse, so no
    // reference dangles.
    sim::MemoryBus bus_;
    sim::ClassicChip chip_;
    sim::testing::SimDebugger debugger_;
    RoutineHost host_;
};

TEST(RoutineImagesTest, HeaderPointsIntoTheImageBelowTheMailbox) {
    for (const RoutineImage& image :
         {ClassicProgramRoutine(32), ClassicProgramRoutine(64), ClassicProgramRoutine(128),
          ClassicProgramRoutine(64, Bank1Layout::At256K), ClassicProgramRoutine(64, Bank1Layout::HalfFlash),
          ClassicProgramRoutine(64, Bank1Layout::HalfFlashCrossed), SectorProgramRoutine(32),
          SectorProgramRoutine(64), BlankCheckRoutine(), ChecksumRoutine()}) {
        ASSERT_FALSE(image.Empty());
        EXPECT_EQ(image.size % 4, 0u);
        // The image may reach up to the mailbox but not into it, or writing the mailbox would
        // overwrite code.
        EXPECT_LE(image.size, kMailboxOffset);
        // The Cortex-M stack grows downwards, so starting at the mailbox offset puts the first
        // push just below the mailbox.
        EXPECT_EQ(image.InitialStackPointer(), testing::kSramBase + kMailboxOffset);
        EXPECT_EQ(image.EntryAddress() & 1u, 1u) << "Thumb entry";
        // The subtraction is unsigned, so an entry below the SRAM base wraps to a huge value and
        // fails as well.
        EXPECT_LT(image.EntryAddress() - testing::kSramBase, image.size);
    }
    // Unsupported combinations must give an empty image, which Program relies on to return without
    // starting anything.
    EXPECT_TRUE(ClassicProgramRoutine(16).Empty());
    EXPECT_TRUE(ClassicProgramRoutine(32, Bank1Layout::HalfFlash).Empty());
    EXPECT_TRUE(SectorProgramRoutine(128).Empty());
}

// ---- Programming ------------------------------------------------------------------------------

struct ProgramCase {
    const char* name;
    uint32_t unitBits;
    // Offset from kFlash. Offset plus length may reach kFlashSize exactly, as the whole-flash
    // cases do.
    uint32_t offset;
    uint32_t length;
};

class ProgramRoutineTest : public RoutinesTest, public ::testing::WithParamInterface<ProgramCase> {};

TEST_P(ProgramRoutineTest, FlashReadsBackTheDataPaddedWithFF) {
    const ProgramCase& c = GetParam();
    const std::vector<uint8_t> data = Pattern(c.length, c.length);
    const testing::ProgramOutcome outcome = host_.Program(data, kFlash + c.offset, c.unitBits);
    ASSERT_TRUE(outcome.answered);
    EXPECT_EQ(outcome.status, kStatusDone);
    const std::vector<uint8_t> flash = debugger_.ReadBlock(kFlash + c.offset, c.length);
    EXPECT_EQ(flash, data);
    const uint32_t unit = c.unitBits / 8;
    const uint32_t padded = (c.length + unit - 1) / unit * unit;
    // Checks the padding and the 16 bytes behind it. One byte with a 16-byte unit gives padded =
    // 16, so bytes 1 to 31 must still be 0xFF. The second condition stops at the flash end, which
    // the whole-flash cases reach immediately.
    for (uint32_t i = c.length; i < padded + 16 && c.offset + i < kFlashSize; ++i) {
        EXPECT_EQ(Flash()[c.offset + i], 0xFF) << "byte " << i << " after the data";
    }
    // R equal to the last W means the ring is empty. back() needs at least one chunk, so every
    // case must have a non-zero length.
    EXPECT_EQ(host_.R(kReadPointerWord), outcome.writePointers.back()) << "the routine consumed every unit";
}

INSTANTIATE_TEST_SUITE_P(
    Units, ProgramRoutineTest,
    ::testing::Values(ProgramCase{"OneByte32", 32, 0x100, 1}, ProgramCase{"OneByte64", 64, 0x100, 1},
                      ProgramCase{"OneByte128", 128, 0x100, 1}, ProgramCase{"ExactUnits32", 32, 0x400, 256},
                      ProgramCase{"ExactUnits64", 64, 0x400, 256}, ProgramCase{"Odd128", 128, 0x800, 1000},
                      ProgramCase{"WholeFlash32", 32, 0, kFlashSize},
                      ProgramCase{"WholeFlash64", 64, 0, kFlashSize}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RoutinesTest, UnalignedStartProgramsExactlyTheGivenBytes) {
    // Program passes the start address on unrounded, unlike the checks. Seven bytes make two
    // 4-byte units, so from 0x101 the routine covers 0x101 to 0x108 and the byte at 0x109 must
    // stay erased.
    for (uint32_t offset : {0x101u, 0x202u, 0x303u}) {
        const std::vector<uint8_t> data = Pattern(7, offset);
        ASSERT_EQ(host_.Program(data, kFlash + offset, 32).status, kStatusDone) << offset;
        EXPECT_EQ(debugger_.ReadBlock(kFlash + offset, 7), data);
        EXPECT_EQ(Flash()[offset - 1], 0xFF);
        EXPECT_EQ(Flash()[offset + 8], 0xFF) << "one padding unit, then nothing";
    }
}

TEST_F(RoutinesTest, ZeroUnitsProgramNothing) {
    // With no data the streaming loop is skipped, yet the command is still sent and the routine
    // must answer a count of 0 by itself. The odd address must not matter either.
    const testing::ProgramOutcome outcome = host_.Program({}, kFlash + 0x41, 32);
    EXPECT_EQ(outcome.status, kStatusDone);
    EXPECT_TRUE(std::all_of(Flash().begin(), Flash().end(), [](uint8_t b) { return b == 0xFF; }));
}

TEST_F(RoutinesTest, PaddingDoesNotTouchProgrammedNeighbours) {
    // A 128-bit unit of one byte pads 15 bytes; the flash after it already holds other data.
    std::vector<uint8_t> neighbour(12, 0x00);
    // The zeros fill 0x504 to 0x50F, exactly where the twelve 0xFF padding bytes of the single
    // unit fall. The routine must report success and leave them as they are.
    FillFlash(0x504, neighbour);
    const std::vector<uint8_t> data = {0x00, 0x11, 0x22, 0x33};
    EXPECT_EQ(host_.Program(data, kFlash + 0x500, 128).status, kStatusDone);
    EXPECT_EQ(debugger_.ReadBlock(kFlash + 0x500, 4), data);
    EXPECT_EQ(Flash()[0x504], 0x00);
}

TEST_F(RoutinesTest, RingPointersWrapExactlyAtTheEnd) {
    // More than three times the ring, so both pointers have to wrap, and the extra 12 bytes leave
    // the final W away from the ring start.
    const std::vector<uint8_t> data = Pattern(3 * kRingBytes + 12, 7);
    const testing::ProgramOutcome outcome = host_.Program(data, kFlash, 32);
    ASSERT_EQ(outcome.status, kStatusDone);
    EXPECT_EQ(debugger_.ReadBlock(kFlash, static_cast<uint32_t>(data.size())), data);
    EXPECT_TRUE(std::none_of(outcome.writePointers.begin(), outcome.writePointers.end(),
                             [](uint32_t w) { return w < kRingStart || w >= kRingEnd; }));
    EXPECT_NE(std::count(outcome.writePointers.begin(), outcome.writePointers.end(), kRingStart), 0)
        << "W reached the end exactly and restarted at the ring start";
    EXPECT_TRUE(outcome.readPointerWrapped);
}

// A part with two banks: the routine switches to CTL1/STAT1 at 0x08080000.
TEST(RoutinesTwoBankTest, ProgrammingAcrossTheBankBoundaryUsesBothControllers) {
    sim::MemoryBus bus;
    sim::ClassicChipConfig config;
    config.flash.flashSize = 512 * 1024 + 8 * 1024;
    sim::ClassicChip chip(bus, config);
    sim::testing::SimDebugger debugger(bus, chip.Core());
    RoutineHost host(debugger);
    const uint32_t bank1 = config.flash.bank1Start;
    // Starting 32 bytes before the boundary puts eight words in each bank, so the switch happens
    // in the middle of one run.
    const std::vector<uint8_t> data = Pattern(64, 11);
    EXPECT_EQ(host.Program(data, bank1 - 32, 32).status, kStatusDone);
    EXPECT_EQ(debugger.ReadBlock(bank1 - 32, 64), data);

    // With bank 1 left locked the routine programs bank 0 and stops at the boundary.
    chip.Core().PowerOnReset();  // locks both banks again
    // The first run left data on both sides of the boundary. Filling the array directly erases it,
    // so the next checks see only what the second run writes.
    std::fill(chip.Fmc().FlashBytes().begin(), chip.Fmc().FlashBytes().end(), 0xFF);
    const std::vector<uint8_t> more = Pattern(64, 12);
    const uint32_t start = bank1 - 32;
    EXPECT_EQ(host.Program(more, start, 32, RoutineHost::kUnlockBank0).status, kStatusError);
    const std::vector<uint8_t> flash = debugger.ReadBlock(start, 64);
    // The words before the boundary must be kept: the error stops the run but does not undo what
    // was already programmed.
    EXPECT_TRUE(std::equal(more.begin(), more.begin() + 32, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 32, flash.end(), [](uint8_t b) { return b == 0xFF; }));
}

// Bank 1 elsewhere than 0x08080000: at 0x08040000, or at half the flash (its size read from the
// information block) with the bank registers either each bank's own or crossed.
TEST(RoutinesTwoBankTest, OtherBankLayoutsSwitchRegistersAtTheirOwnBoundary) {
    struct Case {
        Bank1Layout layout;
        uint32_t flashKB;
        bool crossed;
    };
    for (const Case& c : {Case{Bank1Layout::At256K, 512, false}, Case{Bank1Layout::HalfFlash, 384, false},
                          Case{Bank1Layout::HalfFlashCrossed, 384, true}}) {
        SCOPED_TRACE(c.flashKB);
        sim::MemoryBus bus;
        sim::ClassicChipConfig config;
        config.flash.flashSize = c.flashKB * 1024;
        // flashKB * 512 is half the flash in bytes: 384 KB gives 0x30000, so bank 1 starts at
        // 0x08030000, which is neither of the fixed boundaries.
        config.flash.bank1Start = c.layout == Bank1Layout::At256K ? 0x08040000 : kFlash + c.flashKB * 512;
        config.flash.swapBitPicksRegisters = true;
        sim::ClassicChip chip(bus, config);
        // Swap bit (option byte 2, bit 7) set: each bank's registers serve their own half.
        const uint8_t user = c.crossed ? 0x7F : 0xFF;
        // Each option byte is followed by its complement. The cast is needed because ~ works on
        // int: for 0x7F it cuts 0xFFFFFF80 down to 0x80.
        chip.Fmc().SetOptionBytes(std::vector<uint8_t>{0xA5, 0x5A, user, uint8_t(~user)});
        sim::testing::SimDebugger debugger(bus, chip.Core());
        RoutineHost host(debugger);
        const uint32_t bank1 = config.flash.bank1Start;
        const std::vector<uint8_t> data = Pattern(64, 13);
        EXPECT_EQ(host.Program(data, bank1 - 32, 64, RoutineHost::kUnlockBank0 | RoutineHost::kUnlockBank1,
                               c.layout)
                      .status,
                  kStatusDone);
        EXPECT_EQ(debugger.ReadBlock(bank1 - 32, 64), data);
    }
}

// The Cortex-M23 runs Armv8-M Baseline only: the images built for it pass there, and the same
// blank check built for Armv7-M never answers.
TEST(RoutinesBaselineCoreTest, BaselineImagesRunWhereAnArmv7mBuildLocksUp) {
    sim::MemoryBus bus;
    sim::ClassicChipConfig config = ChipConfig(sim::CortexMConfig{}.sliceInstructions);
    config.core.cpuid = 0x410CD200;  // Cortex-M23
    sim::ClassicChip chip(bus, config);
    sim::testing::SimDebugger debugger(bus, chip.Core());
    RoutineHost host(debugger);
    const std::vector<uint8_t> data = Pattern(40, 5);
    for (const uint32_t unitBits : {32u, 64u, 128u}) {
        // The three unit sizes land at 0x100, 0x200 and 0x400. The 40 bytes take at most 48 with
        // padding, so the runs do not overlap and no erase is needed between them.
        EXPECT_EQ(host.Program(data, kFlash + unitBits * 8, unitBits).status, kStatusDone) << unitBits;
    }
    EXPECT_EQ(host.Checksum(kFlash + 0x100, 40).status, kStatusDone);
    // Offset 0x1000 lies beyond everything programmed above, so the range is still erased.
    EXPECT_EQ(host.BlankCheck(kFlash + 0x1000, 0x100).status, kStatusDone);
    const RoutineImage armv7m{generated::kBlankCheckArmv7m, generated::kBlankCheckArmv7mSize};
    // Same range as the passing check just before, so only the image differs. The helper gives up
    // after 64 + 100 polls.
    EXPECT_FALSE(host.BlankCheck(kFlash + 0x1000, 0x100, armv7m).answered);
}

TEST_F(RoutinesTest, FlashErrorGivesStatus3AndStopsProgramming) {
    // The fifth word write fails: with 32-bit units that is offset 16, so offsets 0 to 15 hold
    // data and everything from 16 on stays erased.
    chip_.Fmc().Faults().failProgramWrite = 5;
    const std::vector<uint8_t> data = Pattern(64, 3);
    const testing::ProgramOutcome outcome = host_.Program(data, kFlash, 32);
    EXPECT_EQ(outcome.status, kStatusError);
    EXPECT_EQ(Flash()[16], 0xFF) << "the fifth word was refused";
    EXPECT_EQ(Flash()[20], 0xFF) << "nothing programmed after the error";
    EXPECT_EQ(Flash()[12], data[12]);
}

TEST_F(RoutinesTest, ProgrammingOverDataGivesStatus3) {
    std::vector<uint8_t> old(16, 0x00);
    // The block holds no erased byte, so unlike the padding test, real data meets programmed flash
    // here.
    old[0] = 0x5A;
    FillFlash(0x200, old);
    const testing::ProgramOutcome outcome = host_.Program(Pattern(16, 9), kFlash + 0x200, 32);
    EXPECT_EQ(outcome.status, kStatusError);
}

TEST_F(RoutinesTest, LockedControllerGivesStatus3) {
    // With no unlock bits set, Program skips the key writes and the controller stays locked from
    // the start.
    const testing::ProgramOutcome outcome = host_.Program(Pattern(8, 1), kFlash, 32, /*unlockBanks=*/0);
    EXPECT_EQ(outcome.status, kStatusError);
    EXPECT_EQ(Flash()[0], 0xFF);
}

TEST_F(RoutinesTest, WriteProtectedPageGivesStatus3) {
    chip_.Fmc().Faults().writeProtected = [](uint32_t address) { return address >= kFlash + 0x400; };
    // The data runs 0x100 bytes into the protected area, so the first 0x400 bytes can be
    // programmed before the error comes.
    const testing::ProgramOutcome outcome = host_.Program(Pattern(0x500, 1), kFlash, 32);
    EXPECT_EQ(outcome.status, kStatusError);
}

TEST_F(RoutinesTest, StuckControllerMeansTheRoutineNeverAnswers) {
    chip_.Fmc().Faults().stuckBusy = true;
    // The 8 bytes go out in a single chunk, so nearly all the time goes into the final wait. The
    // lower limit keeps this test short, because the answer never comes.
    host_.SetFinalWaitPolls(2000);
    const testing::ProgramOutcome outcome = host_.Program(Pattern(8, 1), kFlash, 32);
    EXPECT_FALSE(outcome.answered);
    EXPECT_EQ(host_.R(kStatusWord), kStatusRunning);
    // The core must still be running, which tells a routine waiting on the busy controller from
    // one that has stopped.
    EXPECT_FALSE(chip_.Core().Halted());
}

TEST_F(RoutinesTest, InjectedReadPointerOutsideTheRingIsSeenByTheHost) {
    host_.SetAfterChunk([this] {
        // Rewriting the word in each slice overrides whatever the routine stores there. kRingEnd
        // is the smallest value above the ring, so this also tests that the end counts as outside.
        chip_.Core().Faults().wordsWrittenEachSlice = {{kMailbox + kReadPointerWord, kRingEnd}};
    });
    // The data must be larger than the ring, because the bad pointer appears only after the first
    // chunk and is noticed only if the host has to go round again.
    const testing::ProgramOutcome outcome = host_.Program(Pattern(3 * kRingBytes, 2), kFlash, 32);
    EXPECT_TRUE(outcome.readPointerOutside);
    EXPECT_EQ(outcome.status, kStatusRunning) << "the routine itself is still busy";
}

// ---- Entry and exit conventions ---------------------------------------------------------------

TEST_F(RoutinesTest, RoutineClearsStatusOnEntryAndWaitsForCommand) {
    ASSERT_TRUE(debugger_.Halt());
    // A leftover value no routine reports: reading kStatusRunning afterwards proves that the
    // routine cleared it.
    host_.W(kStatusWord, 0x55);
    // Must be zero before the start, or the routine could take old memory contents for a command.
    host_.W(kCommandWord, 0);
    const RoutineImage image = ChecksumRoutine();
    ASSERT_TRUE(debugger_.WriteBlock(testing::kSramBase, image.Bytes()));
    debugger_.WriteRegister(sim::cortexm::kRegMsp, image.InitialStackPointer());
    debugger_.WriteRegister(sim::cortexm::kRegPc, image.EntryAddress());
    ASSERT_TRUE(debugger_.Run());
    for (int i = 0; i < 5; ++i) {
        // With no command given, the status must not change however often it is read.
        EXPECT_EQ(host_.R(kStatusWord), kStatusRunning);
    }
    // Count and start may be written while the routine waits, but before the command, which
    // releases it to use them.
    host_.W(kCountWord, 1);
    host_.W(kStartWord, kFlash);
    host_.W(kCommandWord, kCommandProgramOrChecksum);
    EXPECT_EQ(host_.R(kStatusWord), kStatusDone);
    // The sum of one erased word is the word itself.
    EXPECT_EQ(host_.R(kResultWord), 0xFFFFFFFFu);
}

TEST_F(RoutinesTest, FinishedRoutineSpinsInsteadOfHalting) {
    const testing::RoutineOutcome outcome = host_.BlankCheck(kFlash, 16);
    ASSERT_EQ(outcome.status, kStatusDone);
    const uint32_t dhcsr = debugger_.Dhcsr();
    // The host learns of the end from the status word alone, so a finished routine must neither
    // halt nor lock up the core.
    EXPECT_EQ(dhcsr & sim::cortexm::kDhcsrSHalt, 0u);
    EXPECT_EQ(dhcsr & sim::cortexm::kDhcsrSLockup, 0u);
    EXPECT_NE(dhcsr & sim::cortexm::kDhcsrSRetireSt, 0u) << "still executing its end loop";
    ASSERT_TRUE(debugger_.Halt());
    const uint32_t pc = debugger_.ReadRegister(sim::cortexm::kRegPc);
    // The end loop must lie inside the image. The unsigned difference also rejects a PC below the
    // SRAM base.
    EXPECT_LT(pc - testing::kSramBase, BlankCheckRoutine().size);
}

TEST_F(RoutinesTest, UnexpectedCommandGivesStatus3) {
    ASSERT_TRUE(debugger_.ResetAndHalt());
    const RoutineImage image = BlankCheckRoutine();
    debugger_.WriteBlock(testing::kSramBase, image.Bytes());
    debugger_.WriteRegister(sim::cortexm::kRegMsp, image.InitialStackPointer());
    debugger_.WriteRegister(sim::cortexm::kRegPc, image.EntryAddress());
    host_.W(kCommandWord, 0);
    debugger_.Run();
    // The blank check image accepts only its own command. The value sent here is valid for other
    // images, so the routine has to compare it and not just wait for something non-zero.
    host_.W(kCommandWord, kCommandProgramOrChecksum);
    EXPECT_EQ(host_.R(kStatusWord), kStatusError);
}

// ---- Blank check ------------------------------------------------------------------------------

TEST_F(RoutinesTest, BlankCheckOfErasedFlashIsStatus1Result0) {
    host_.W(kResultWord, 0x12345678);
    // One byte and four bytes both become a single word, while the whole flash is 16384 words and
    // tests that the poll limit grows with the length.
    for (uint32_t length : {1u, 4u, kFlashSize}) {
        const testing::RoutineOutcome outcome = host_.BlankCheck(kFlash, length);
        ASSERT_TRUE(outcome.answered) << length;
        EXPECT_EQ(outcome.status, kStatusDone) << length;
        EXPECT_EQ(outcome.result, 0u) << length;
    }
}

TEST_F(RoutinesTest, BlankCheckReportsTheFirstNonBlankByteAddress) {
    struct Case {
        uint32_t dirtyOffset;
        uint32_t checkOffset;
        uint32_t length;
    };
    // The dirty byte is the very first one, the last byte of a word, the last byte of the flash,
    // and the first byte of a range that starts in the middle of a word.
    for (const Case& c :
         {Case{0x0, 0x0, 16}, Case{0x13, 0x10, 16}, Case{0xFFFF, 0x0, kFlashSize}, Case{0x2002, 0x2002, 3}}) {
        std::fill(Flash().begin(), Flash().end(), 0xFF);
        // Only one bit is cleared, so the routine has to compare whole bytes with 0xFF.
        Flash()[c.dirtyOffset] = 0x7F;
        // The following byte is made dirty too, so reporting any but the first would fail. At the
        // last flash byte there is no next one, so that byte itself becomes 0.
        Flash()[c.dirtyOffset + (c.dirtyOffset < kFlashSize - 1 ? 1 : 0)] &= 0x00;
        const testing::RoutineOutcome outcome = host_.BlankCheck(kFlash + c.checkOffset, c.length);
        EXPECT_EQ(outcome.status, kStatusError) << c.dirtyOffset;
        EXPECT_EQ(outcome.result, kFlash + c.dirtyOffset) << c.dirtyOffset;
    }
}

TEST_F(RoutinesTest, BlankCheckOfThreeBytesAtOffset2CoversTwoWords) {
    // The three bytes asked for end at 0x2004, so 0x2005 is found only because the range is
    // widened to the words 0x2000 to 0x2007.
    Flash()[0x2005] = 0x00;  // inside the second word the aligned check covers
    const testing::RoutineOutcome outcome = host_.BlankCheck(kFlash + 0x2002, 3);
    EXPECT_EQ(outcome.status, kStatusError);
    EXPECT_EQ(outcome.result, kFlash + 0x2005);
    // The routine leaves the count word as it was, so it can still be read here: 3 + 2 bytes round
    // up to 8, which is two words.
    EXPECT_EQ(host_.R(kCountWord), 2u);
}

TEST_F(RoutinesTest, BlankCheckWorksOnSram) {
    std::vector<uint8_t> ones(64, 0xFF);
    // SRAM has no erased state to rely on, so the test writes the 0xFF bytes itself. They have to
    // survive the reset that RunCheck does first.
    debugger_.WriteBlock(0x20002000, ones);
    EXPECT_EQ(host_.BlankCheck(0x20002000, 64).status, kStatusDone);
}

// ---- Checksum ---------------------------------------------------------------------------------

TEST_F(RoutinesTest, ChecksumEqualsTheHostWordChecksum) {
    struct Case {
        uint32_t offset;
        uint32_t length;
    };
    // The case at 0x203 starts and ends within words 0x200 to 0x207, so its first three bytes
    // count as 0xFF on both sides.
    for (const Case& c : {Case{0, 1}, Case{0x100, 256}, Case{0x203, 5}, Case{0, kFlashSize}}) {
        // Bytes around the range enter the sum as 0xFF, so data from the previous case has to go
        // first.
        std::fill(Flash().begin(), Flash().end(), 0xFF);
        const std::vector<uint8_t> data = Pattern(c.length, c.offset + c.length);
        FillFlash(c.offset, data);
        const testing::RoutineOutcome outcome = host_.Checksum(kFlash + c.offset, c.length);
        ASSERT_TRUE(outcome.answered) << c.length;
        EXPECT_EQ(outcome.status, kStatusDone);
        EXPECT_EQ(outcome.result, testing::WordChecksum(data, kFlash + c.offset))
            << c.offset << "+" << c.length;
    }
}

TEST_F(RoutinesTest, ChecksumSeesADifferentByte) {
    const std::vector<uint8_t> data = Pattern(1024, 5);
    FillFlash(0, data);
    const uint32_t expected = testing::WordChecksum(data, kFlash);
    // Offset 517 is the second byte of its word, so flipping this bit moves the sum by exactly
    // 0x1000 up or down, which can never cancel out.
    Flash()[517] ^= 0x10;
    const testing::RoutineOutcome outcome = host_.Checksum(kFlash, 1024);
    EXPECT_EQ(outcome.status, kStatusDone);
    EXPECT_NE(outcome.result, expected);
}

// Slices end anywhere, also inside IT blocks and flash waits: results must not depend on it.
class SliceBudgetTest : public RoutinesTest, public ::testing::WithParamInterface<uint32_t> {
protected:
    // The extra polls serve the two checks. With one instruction per slice, far more polls are
    // needed than the word count alone allows, while Program has its own, larger limit.
    SliceBudgetTest() : RoutinesTest(GetParam()) { host_.SetExtraPolls(20000); }
};

TEST_P(SliceBudgetTest, RoutinesGiveTheSameResultsWhateverTheSliceSize) {
    // More than two rings of data, so the wrap is exercised at each slice size too. The slice size
    // doubles as the seed.
    const std::vector<uint8_t> data = Pattern(2 * kRingBytes + 20, GetParam());
    const testing::ProgramOutcome programmed = host_.Program(data, kFlash + 0x1000, 32);
    ASSERT_EQ(programmed.status, kStatusDone);
    EXPECT_EQ(debugger_.ReadBlock(kFlash + 0x1000, static_cast<uint32_t>(data.size())), data);
    const testing::RoutineOutcome checksum =
        host_.Checksum(kFlash + 0x1000, static_cast<uint32_t>(data.size()));
    EXPECT_EQ(checksum.result, testing::WordChecksum(data, kFlash + 0x1000));
    // Starts 0x1800 bytes after the start of the programmed data, so the data must be no longer
    // than that or the range would not be blank.
    const testing::RoutineOutcome blank = host_.BlankCheck(kFlash + 0x1000 + 0x1800, 0x800);
    EXPECT_EQ(blank.status, kStatusDone);
}

// A budget of 1 can end a slice between any two instructions, the small odd values shift the end
// points around, and 5000 lets much of the work fit in one slice.
INSTANTIATE_TEST_SUITE_P(Budgets, SliceBudgetTest, ::testing::Values(1u, 3u, 7u, 64u, 5000u));

}  // namespace
}  // namespace qz::routines
