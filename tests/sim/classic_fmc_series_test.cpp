// Series variations of the classic flash controller: option bytes that take word writes, and
// bank registers picked by the bank-swap bit. The default controller keeps neither.
#include <gtest/gtest.h>

#include "sim/chip/classic/classic_fmc_regs.h"
#include "tests/sim/classic_fmc_bench.h"

namespace qz::sim {
namespace {

using namespace classicfmc;

// Runs the classic flash controller with two layout switches, one test for each, and covers the
// values of a switch or of the option bytes in a loop. Each pass mounts a newly built controller
// through Make, so locks and array contents do not carry over from the pass before. A test then
// unlocks what it needs, sets mode bits in CTL and stores through bus_, and compares the bus
// status, the status flags and the bytes held by fmc_.
constexpr uint32_t kFlashSize = 64 * 1024;
constexpr uint32_t kHalf = kFlash + kFlashSize / 2;

class ClassicFmcSeriesTest : public ClassicFmcBench {
protected:
    // Bank 1 starts in the middle of the 64 KB, so each bank gets 32 KB. Both timings are zero,
    // which is why the tests here never poll BUSY between operations.
    void Make(bool wordWrites, bool swapPicksRegisters) {
        ClassicFlashLayout layout;
        layout.flashSize = kFlashSize;
        layout.bank1Start = kHalf;
        layout.bank1PageSize = 1024;
        layout.optionWordWrites = wordWrites;
        layout.swapBitPicksRegisters = swapPicksRegisters;
        Mount(std::make_shared<ClassicFmc>(layout, ClassicFmcTiming{0, 0}), kFlashSize, kOptionBytesSize);
    }
};

TEST_F(ClassicFmcSeriesTest, OptionWordWritesProgramTwoPairsOnlyWhereTheSeriesTakesThem) {
    for (const bool wordWrites : {false, true}) {
        SCOPED_TRACE(wordWrites);
        Make(wordWrites, false);
        Unlock(kKey0);
        Unlock(kObKey);
        // CTL is read before each change, so bits that are already set stay while the erase and
        // program bits come and go. The erase leaves 0xFF in the bytes the write below aims at.
        SetReg(kCtl0, Reg(kCtl0) | kCtlObEr);
        SetReg(kCtl0, Reg(kCtl0) | kCtlStart);
        SetReg(kCtl0, (Reg(kCtl0) & ~kCtlObEr) | kCtlObPg);
        // The word carries two half words, 0x0012 and 0x0034. Where it is taken, the low byte of
        // each is stored with its complement after it: 12 ED, then 34 CB.
        const BusStatus status = bus_.Write(kOptionBytesBase + 4, 4, 0x00340012);
        EXPECT_EQ(status, wordWrites ? BusStatus::Ok : BusStatus::Fault);
        const std::vector<uint8_t> expected =
            wordWrites ? std::vector<uint8_t>{0x12, 0xED, 0x34, 0xCB} : std::vector<uint8_t>(4, 0xFF);
        EXPECT_EQ(std::vector<uint8_t>(fmc_->OptionBytes().begin() + 4, fmc_->OptionBytes().begin() + 8),
                  expected);
        EXPECT_EQ((Reg(kStat0) & kStatPgErr) != 0, !wordWrites);
    }
}

TEST_F(ClassicFmcSeriesTest, ClearedSwapBitHandsTheLowerHalfToTheBankOneRegisters) {
    struct Case {
        uint8_t user;
        int lowerBankRegisters;  // the registers that serve the addresses below the half
    };
    for (const Case c : {Case{0xFF, 0}, Case{0x7F, 1}}) {
        SCOPED_TRACE(c.lowerBankRegisters);
        Make(false, true);
        // 0x7F clears bit 7 of the user byte, and its complement 0x80 is stored beside it. This
        // must follow Make, which builds a new controller.
        fmc_->SetOptionBytes(std::vector<uint8_t>{0xA5, 0x5A, c.user, uint8_t(~c.user)});
        Unlock(kKey0);
        Unlock(kKey1);
        const uint32_t lowCtl = c.lowerBankRegisters == 0 ? kCtl0 : kCtl1;
        const uint32_t highCtl = c.lowerBankRegisters == 0 ? kCtl1 : kCtl0;
        SetReg(highCtl, Reg(highCtl) | kCtlPg);
        EXPECT_EQ(bus_.Write(kFlash + 0x100, 4, 0x11111111), BusStatus::Fault) << "PG of the other bank";
        EXPECT_EQ(bus_.Write(kHalf + 0x100, 4, 0x22222222), BusStatus::Ok);
        SetReg(highCtl, Reg(highCtl) & ~kCtlPg);
        SetReg(lowCtl, Reg(lowCtl) | kCtlPg);
        EXPECT_EQ(bus_.Write(kFlash + 0x100, 4, 0x33333333), BusStatus::Ok);
        SetReg(lowCtl, Reg(lowCtl) & ~kCtlPg);
        // A page erase through the registers that do not serve the address erases nothing.
        const uint32_t highAddr = highCtl + (kAddr0 - kCtl0);
        SetReg(highCtl, Reg(highCtl) | kCtlPer);
        SetReg(highAddr, kFlash + 0x100);
        SetReg(highCtl, Reg(highCtl) | kCtlStart);
        // 0x33 is a byte of the last word programmed there, so the erase started through the wrong
        // bank's registers left it alone.
        EXPECT_EQ(fmc_->FlashBytes()[0x100], 0x33);
        SetReg(highAddr, kHalf + 0x100);
        SetReg(highCtl, Reg(highCtl) | kCtlStart);
        // Offset 0x8100 held 0x22 from the earlier write, so 0xFF here proves a real erase.
        EXPECT_EQ(fmc_->FlashBytes()[kHalf - kFlash + 0x100], 0xFF);
    }
}

}  // namespace
}  // namespace qz::sim
