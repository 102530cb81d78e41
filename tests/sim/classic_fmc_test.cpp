// The classic flash controller on the bus: locking and keys, program mode and its errors,
// busy time counted in status reads, page and mass erase in both banks.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "tests/sim/classic_fmc_bench.h"

namespace qz::sim {
namespace {

using namespace classicfmc;

// A small two-bank part: bank 0 has 1 KB pages up to +8 KB, bank 1 has 4 KB pages above.
ClassicFlashLayout TwoBankLayout() {
    ClassicFlashLayout layout;
    // 16 KB split at +8 KB gives eight pages in bank 0 and two in bank 1. The page sizes are the
    // defaults of the layout type, since nothing here sets them.
    layout.flashSize = 16 * 1024;
    layout.bank1Start = kFlash + 8 * 1024;
    return layout;
}

// Fixture with non-zero timings: a program write shows BUSY in two status reads and an erase in
// three. Tests that compare BusyReads with 2 or 3 depend on this pair.
class ClassicFmcTest : public ClassicFmcBench {
protected:
    ClassicFmcTest() : ClassicFmcBench(TwoBankLayout(), ClassicFmcTiming{2, 3}) {}

    // Uses EXPECT because a gtest ASSERT cannot stand in a function that returns a value.
    uint32_t FlashWord(uint32_t address) {
        uint32_t value = 0;
        EXPECT_EQ(bus_.Read(address, 4, value), BusStatus::Ok);
        return value;
    }
    // Reads STAT until BUSY clears; returns the number of reads that showed BUSY.
    int BusyReads(uint32_t statOffset) {
        int busy = 0;
        // The cap of 100 ends the loop when BUSY never clears, so a result of 100 means it was
        // still set at the last counted read.
        while ((Reg(statOffset) & kStatBusy) && busy < 100) {
            ++busy;
        }
        return busy;
    }
};

TEST_F(ClassicFmcTest, LockedAfterResetAndUnlockedByTheKeyPair) {
    EXPECT_EQ(Reg(kCtl0), kCtlLk);
    EXPECT_EQ(Reg(kCtl1), kCtlLk);
    SetReg(kCtl0, kCtlPg);
    EXPECT_EQ(Reg(kCtl0), kCtlLk) << "a locked CTL ignores writes";
    Unlock(kKey0);
    EXPECT_EQ(Reg(kCtl0), 0u);
    EXPECT_EQ(Reg(kCtl1), kCtlLk) << "banks unlock separately";
    Unlock(kKey1);
    EXPECT_EQ(Reg(kCtl1), 0u);
    SetReg(kCtl0, kCtlLk);
    EXPECT_EQ(Reg(kCtl0), kCtlLk);
}

TEST_F(ClassicFmcTest, WrongKeyLocksTheBankUntilReset) {
    // The second key sent first breaks the sequence. The correct pair that follows is then refused
    // as well, until Reset.
    SetReg(kKey0, kUnlockKey2);
    Unlock(kKey0);
    EXPECT_EQ(Reg(kCtl0), kCtlLk);
    fmc_->Reset();
    Unlock(kKey0);
    EXPECT_EQ(Reg(kCtl0), 0u);
}

TEST_F(ClassicFmcTest, FlashWritesNeedProgramMode) {
    Unlock(kKey0);
    // Outside program mode the store itself faults on the bus. In program mode a refused word
    // write returns Ok and reports through STAT instead.
    EXPECT_EQ(bus_.Write(kFlash, 4, 0x12345678), BusStatus::Fault);
    EXPECT_EQ(FlashWord(kFlash), 0xFFFFFFFFu);
}

TEST_F(ClassicFmcTest, ProgramWordAndHalfWordWithBusyThenEndFlag) {
    Unlock(kKey0);
    SetReg(kCtl0, kCtlPg);
    ASSERT_EQ(bus_.Write(kFlash + 4, 4, 0x12345678), BusStatus::Ok);
    EXPECT_EQ(BusyReads(kStat0), 2);
    // Compared as a whole, so BUSY and both error flags must be clear too.
    EXPECT_EQ(Reg(kStat0), kStatEndF);
    // Offset 10 is the upper half of the word at +8, so that word reads 0xA55A above an untouched
    // 0xFFFF.
    ASSERT_EQ(bus_.Write(kFlash + 10, 2, 0xA55A), BusStatus::Ok);
    EXPECT_EQ(FlashWord(kFlash + 4), 0x12345678u);
    EXPECT_EQ(FlashWord(kFlash + 8), 0xA55AFFFFu);
    SetReg(kStat0, kStatEndF);
    EXPECT_EQ(Reg(kStat0) & kStatEndF, 0u) << "ENDF clears by writing 1";
}

TEST_F(ClassicFmcTest, ProgrammingErrorsSetFlagsAndLeaveFlash) {
    Unlock(kKey0);
    SetReg(kCtl0, kCtlPg);
    ASSERT_EQ(bus_.Write(kFlash, 4, 0xFFFF0000), BusStatus::Ok);
    BusyReads(kStat0);
    // Not erased: programming is refused with PGERR.
    ASSERT_EQ(bus_.Write(kFlash, 4, 0x12340000), BusStatus::Ok);
    BusyReads(kStat0);
    // 0x12340000 would only clear bits of 0xFFFF0000, yet it is refused: the check asks for erased
    // cells, not just for no bit going from 0 to 1.
    EXPECT_NE(Reg(kStat0) & kStatPgErr, 0u);
    EXPECT_EQ(FlashWord(kFlash), 0xFFFF0000u);
    // All zeros is allowed on a programmed word.
    SetReg(kStat0, kStatWriteOneToClear);
    ASSERT_EQ(bus_.Write(kFlash, 4, 0), BusStatus::Ok);
    BusyReads(kStat0);
    EXPECT_EQ(Reg(kStat0) & kStatPgErr, 0u);
    EXPECT_EQ(FlashWord(kFlash), 0u);
    // Byte writes are not a programming width.
    EXPECT_EQ(bus_.Write(kFlash + 5, 1, 0), BusStatus::Fault);
    // A wrong width fails in both ways at once, as a bus fault and as PGERR.
    EXPECT_NE(Reg(kStat0) & kStatPgErr, 0u);
}

TEST_F(ClassicFmcTest, InjectedProgramFailuresAndWriteProtection) {
    Unlock(kKey0);
    SetReg(kCtl0, kCtlPg);
    // Counts program writes from here: the first succeeds and the second ends with PGERR and an
    // unchanged word.
    fmc_->Faults().failProgramWrite = 2;
    ASSERT_EQ(bus_.Write(kFlash, 4, 1), BusStatus::Ok);
    BusyReads(kStat0);
    EXPECT_EQ(Reg(kStat0) & kStatPgErr, 0u);
    ASSERT_EQ(bus_.Write(kFlash + 4, 4, 2), BusStatus::Ok);
    BusyReads(kStat0);
    EXPECT_NE(Reg(kStat0) & kStatPgErr, 0u);
    EXPECT_EQ(FlashWord(kFlash + 4), 0xFFFFFFFFu);

    // Protects everything from the second 1 KB page up, so the write at +1024 hits the first
    // protected address.
    fmc_->Faults().writeProtected = [](uint32_t address) { return address >= kFlash + 1024; };
    ASSERT_EQ(bus_.Write(kFlash + 1024, 4, 3), BusStatus::Ok);
    BusyReads(kStat0);
    EXPECT_NE(Reg(kStat0) & kStatWpErr, 0u);
    EXPECT_EQ(FlashWord(kFlash + 1024), 0xFFFFFFFFu);
}

// Worn cells take no programming yet the write ends as a good one; being still erased, they take
// the same write again without PGERR. The bytes beside them program as usual.
TEST_F(ClassicFmcTest, InjectedWornCellsEndNormallyAndKeepTheirValue) {
    Unlock(kKey0);
    SetReg(kCtl0, kCtlPg);
    fmc_->Faults().cellsWillNotProgramAt = kFlash + 4;
    // Six bytes from +4 cover the whole word at +4 and the lower half of the word at +8. That is
    // why the latter ends as 0x1234FFFF.
    fmc_->Faults().cellsWillNotProgramSize = 6;
    // The address +4 comes twice to show that a repeated write to worn cells still ends without
    // PGERR.
    for (const uint32_t address : {kFlash + 4, kFlash + 4, kFlash + 8}) {
        ASSERT_EQ(bus_.Write(address, 4, 0x12345678), BusStatus::Ok);
        BusyReads(kStat0);
        EXPECT_EQ(Reg(kStat0), kStatEndF) << std::hex << address;
        // Flags are cleared on each pass, so the exact comparison above sees only what the current
        // write left.
        SetReg(kStat0, kStatWriteOneToClear);
    }
    EXPECT_EQ(FlashWord(kFlash + 4), 0xFFFFFFFFu);
    EXPECT_EQ(FlashWord(kFlash + 8), 0x1234FFFFu);
}

TEST_F(ClassicFmcTest, InjectedStuckBusyNeverEnds) {
    Unlock(kKey0);
    SetReg(kCtl0, kCtlPg);
    fmc_->Faults().stuckBusy = true;
    ASSERT_EQ(bus_.Write(kFlash, 4, 1), BusStatus::Ok);
    // 100 is the cap in BusyReads, not a duration.
    EXPECT_EQ(BusyReads(kStat0), 100);
}

TEST_F(ClassicFmcTest, PageEraseInEachBankErasesExactlyThatPage) {
    // The array starts as zeros, so erased words (all ones) stand out from the words an erase must
    // not touch.
    std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0);
    Unlock(kKey0);
    Unlock(kKey1);
    SetReg(kCtl0, kCtlPer);
    // Any address inside the page selects it: offset 1124 lies in the page from 1024 to 2047. The
    // four reads below check both sides of its two edges.
    SetReg(kAddr0, kFlash + 1024 + 100);
    SetReg(kCtl0, kCtlPer | kCtlStart);
    EXPECT_EQ(BusyReads(kStat0), 3);
    // START drops by itself once the erase is done, while PER stays as written.
    EXPECT_EQ(Reg(kCtl0) & kCtlStart, 0u);
    EXPECT_EQ(FlashWord(kFlash + 1020), 0u);
    EXPECT_EQ(FlashWord(kFlash + 1024), 0xFFFFFFFFu);
    EXPECT_EQ(FlashWord(kFlash + 2044), 0xFFFFFFFFu);
    EXPECT_EQ(FlashWord(kFlash + 2048), 0u);

    SetReg(kCtl1, kCtlPer);
    // Offset 12 KB + 8 lies in the second 4 KB page of bank 1, so the word just below 12 KB must
    // stay zero and the last word of flash must be erased.
    SetReg(kAddr1, kFlash + 8 * 1024 + 4096 + 8);
    SetReg(kCtl1, kCtlPer | kCtlStart);
    BusyReads(kStat1);
    EXPECT_NE(Reg(kStat1) & kStatEndF, 0u);
    EXPECT_EQ(FlashWord(kFlash + 12 * 1024 - 4), 0u);
    EXPECT_EQ(FlashWord(kFlash + 12 * 1024), 0xFFFFFFFFu);
    EXPECT_EQ(FlashWord(kFlash + 16 * 1024 - 4), 0xFFFFFFFFu);
}

TEST_F(ClassicFmcTest, MassEraseClearsOnlyItsBank) {
    std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0);
    Unlock(kKey1);
    SetReg(kCtl1, kCtlMer);
    SetReg(kCtl1, kCtlMer | kCtlStart);
    BusyReads(kStat1);
    // The last word of bank 0 is next to the erased range and shows that the erase stopped at the
    // bank border.
    EXPECT_EQ(FlashWord(kFlash + 8 * 1024 - 4), 0u);
    EXPECT_EQ(FlashWord(kFlash + 8 * 1024), 0xFFFFFFFFu);
    Unlock(kKey0);
    SetReg(kCtl0, kCtlMer);
    SetReg(kCtl0, kCtlMer | kCtlStart);
    BusyReads(kStat0);
    EXPECT_EQ(FlashWord(kFlash), 0xFFFFFFFFu);
}

TEST_F(ClassicFmcTest, WorkCountsOnlyOperationsThatChangedTheArray) {
    std::vector<std::pair<uint32_t, uint32_t>> erased;
    // The hook receives the first address and the one past the end. It holds a reference to a
    // local vector, so it must not fire after the test body has ended.
    fmc_->OnFlashErase([&erased](uint32_t begin, uint32_t end) { erased.emplace_back(begin, end); });
    Unlock(kKey0);
    SetReg(kCtl0, kCtlPg);
    ASSERT_EQ(bus_.Write(kFlash, 4, 0x12345678), BusStatus::Ok);
    ASSERT_EQ(bus_.Write(kFlash + 4, 2, 0x1234), BusStatus::Ok);
    ASSERT_EQ(bus_.Write(kFlash, 4, 0x11111111), BusStatus::Ok);  // not erased: PGERR, not counted
    // Leaves program mode before the page erase. The test does not clear the PGERR of the refused
    // write, and the erase is still expected to run and count.
    SetReg(kCtl0, 0);
    SetReg(kCtl0, kCtlPer);
    SetReg(kAddr0, kFlash);
    SetReg(kCtl0, kCtlPer | kCtlStart);
    BusyReads(kStat0);
    Unlock(kKey1);
    SetReg(kCtl1, kCtlMer);
    SetReg(kCtl1, kCtlMer | kCtlStart);
    BusyReads(kStat1);
    // Three writes were sent and two changed the array. The half word counts as one write, just
    // like the full word.
    EXPECT_EQ(fmc_->Work().programWrites, 2u);
    EXPECT_EQ(fmc_->Work().pageErases, 1u);
    EXPECT_EQ(fmc_->Work().massErases, 1u);
    // The erases as they happened, each with the range it cleared.
    EXPECT_EQ(erased, (std::vector<std::pair<uint32_t, uint32_t>>{{kFlash, kFlash + 1024},
                                                                  {kFlash + 8 * 1024, kFlash + 16 * 1024}}));
}

TEST_F(ClassicFmcTest, EraseOfAProtectedPageSetsWpErr) {
    // With zeros in place, a word that still reads 0 after the attempt proves that nothing was
    // erased.
    std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0);
    fmc_->Faults().writeProtected = [](uint32_t address) { return address < kFlash + 1024; };
    bool erased = false;
    fmc_->OnFlashErase([&erased](uint32_t, uint32_t) { erased = true; });
    Unlock(kKey0);
    SetReg(kCtl0, kCtlPer);
    SetReg(kAddr0, kFlash);
    SetReg(kCtl0, kCtlPer | kCtlStart);
    BusyReads(kStat0);
    EXPECT_NE(Reg(kStat0) & kStatWpErr, 0u);
    EXPECT_EQ(FlashWord(kFlash), 0u);
    EXPECT_FALSE(erased) << "a refused erase is not reported";
}

}  // namespace
}  // namespace qz::sim
