// The simulated 3273 controller on a bare bus: the bank layout chosen by option bit 22 at reset and
// reload, erase by bank and page, double words that program once, the OTP block and the areas the
// option registers put in force.
#include <gtest/gtest.h>

#include <algorithm>

#include "sim/bus/memory_bus.h"
#include "sim/chip/secondgen/second_gen_3273_fmc.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {
namespace {

using namespace secondgen3273;
using secondgen::kCtl;
using secondgen::kCtlLock;
using secondgen::kCtlOptionReload;
using secondgen::kCtlOptionStart;
using secondgen::kCtlPer;
using secondgen::kCtlPg;
using secondgen::kCtlStart;
using secondgen::kKey;
using secondgen::kObKey;
using secondgen::kStat;
using secondgen::kStatBusy;

// Drives the flash controller through its registers on a MemoryBus and checks the result over the
// bus and directly in its byte array. An operation follows one order: unlock, clear old flags in
// STAT, set the mode in CTL, start or write data, poll until BUSY clears, then look at the error
// flags. The bank layout in force decides which bytes a bank and page number reach. Option values
// go through a second lock and matter only after a start, which stores them, and a reload, which
// applies them and locks CTL again.
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kOtp = 0x1FFF7000;
constexpr uint32_t kFmc = 0x40022000;
// All ones above the low byte except bit 22: 0xFFFFFFAA minus 0x00400000 is 0xFFBFFFAA, the
// one-bank layout.
constexpr uint32_t kSingle = 0xFFBFFFAA;

class SecondGen3273FmcTest : public ::testing::Test {
protected:
    SecondGen3273FmcTest() : fmc_(std::make_shared<SecondGen3273Fmc>(SecondGen3273Layout{})) {
        fmc_->MapOn(bus_, false);
    }
    // A fault counts as a test failure here, so tests that expect one call bus_.Read themselves.
    uint32_t Read(uint32_t address) {
        uint32_t value = 0;
        EXPECT_EQ(bus_.Read(address, 4, value), BusStatus::Ok);
        return value;
    }
    // A failed ASSERT returns from Write only; the calling test goes on.
    void Write(uint32_t address, uint32_t value) { ASSERT_EQ(bus_.Write(address, 4, value), BusStatus::Ok); }
    void Unlock() {
        Write(kFmc + kKey, secondgen::kUnlockKey1);
        Write(kFmc + kKey, secondgen::kUnlockKey2);
    }
    // Reads STAT at most eleven times, so a controller that stays busy can't hang the test. The
    // last value is returned even if BUSY is still set.
    uint32_t WaitIdle() {
        uint32_t stat = Read(kFmc + kStat);
        for (int i = 0; i < 10 && (stat & kStatBusy); ++i) {
            stat = Read(kFmc + kStat);
        }
        return stat;
    }
    // Starts an erase with these CTL bits; STAT after it.
    uint32_t Erase(uint32_t bits) {
        // Writing the flag bits clears them, so an error left by an earlier operation is not
        // blamed on this one.
        Write(kFmc + kStat, kStatFlags);
        Write(kFmc + kCtl, bits);
        Write(kFmc + kCtl, bits | kCtlStart);
        const uint32_t stat = WaitIdle();
        // Takes the erase selection out of CTL so that it does not carry over into the next
        // operation.
        Write(kFmc + kCtl, 0);
        return stat;
    }
    // Looks into the array behind the bus, so no read protection can get in the way.
    uint8_t FlashAt(uint32_t address) { return fmc_->FlashBytes()[address - kFlash]; }
    void FillFlash(uint8_t value) { std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), value); }

    MemoryBus bus_;
    std::shared_ptr<SecondGen3273Fmc> fmc_;
};

TEST_F(SecondGen3273FmcTest, PageEraseAddressesBankAndPageOfTheLayout) {
    struct Case {
        uint32_t option;
        uint32_t bits;
        uint32_t start;
        uint32_t size;
    };
    // Both cases start at the same address but cover different sizes. With two banks, bank 1
    // starts at 0x08040000 and page 44 of 1024 bytes adds 0xB000; with one bank, page 150 of 2048
    // bytes is 0x4B000 from the start of flash. The page number sits from bit 3 up and the bank is
    // bit 12.
    const Case cases[] = {
        {0xFFFFFFAA, kCtlPer | 1u << 12 | 44u << 3, 0x0804B000, 1024},  // two banks: bank 1, page 44
        {kSingle, kCtlPer | 150u << 3, 0x0804B000, 2048},               // one bank of 2 KB pages
    };
    for (const Case& c : cases) {
        // Sets the option word directly, and the layout applies at once without the key, start and
        // reload steps of the last test.
        fmc_->SetOptionWords({{0x20, c.option}});
        Unlock();
        // Erased bytes read 0xFF, so zeros everywhere else make the exact borders of the page
        // visible.
        FillFlash(0);
        EXPECT_EQ(Erase(c.bits) & kStatErrors, 0u);
        EXPECT_EQ(FlashAt(c.start), 0xFF);
        EXPECT_EQ(FlashAt(c.start + c.size - 1), 0xFF);
        EXPECT_EQ(FlashAt(c.start - 1), 0x00);
        EXPECT_EQ(FlashAt(c.start + c.size), 0x00);
    }
    // Bank 1 of the one-bank layout does not exist.
    EXPECT_NE(Erase(kCtlPer | 1u << 12) & kStatOpErr, 0u);
}

TEST_F(SecondGen3273FmcTest, MassEraseBitsEraseTheirBank) {
    Unlock();
    FillFlash(0);
    Erase(kCtlMerBank1);
    // This is the last byte of bank 0, right below the start of bank 1 at 256 KB.
    EXPECT_EQ(FlashAt(0x0803FFFF), 0x00);
    EXPECT_EQ(FlashAt(0x08040000), 0xFF);
    Erase(kCtlMerBank0);
    EXPECT_EQ(FlashAt(kFlash), 0xFF);
}

TEST_F(SecondGen3273FmcTest, DoubleWordsProgramOnceAndOnlyWhole) {
    Unlock();
    Write(kFmc + kCtl, kCtlPg);
    Write(kFlash, 0x11111111);
    Write(kFlash + 4, 0x22222222);
    EXPECT_EQ(WaitIdle() & kStatErrors, 0u);
    EXPECT_EQ(Read(kFlash + 4), 0x22222222u);
    struct Case {
        const char* what;
        uint32_t first;
        uint32_t second;  // 0: no second word
        uint32_t flag;
    };
    // The first row writes zeros, which would only clear bits, and is still refused because that
    // double word is already programmed. 0x14 is the upper half of the double word at 0x10, so it
    // can't come first. 0x28 begins a new double word while the one at 0x20 still lacks its second
    // half.
    const Case cases[] = {
        {"second programming", kFlash, kFlash + 4, kStatProgErr},
        {"unaligned", kFlash + 0x14, 0, kStatAlignErr},
        {"lone word", kFlash + 0x20, kFlash + 0x28, kStatSeqErr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Write(kFmc + kStat, kStatFlags);
        Write(c.first, 0);
        if (c.second != 0) {
            Write(c.second, 0);
        }
        EXPECT_NE(WaitIdle() & c.flag, 0u);
    }
    // Clears the error of the last case, so the sequence error read below can come only from
    // leaving programming mode with a word pending.
    Write(kFmc + kStat, kStatFlags);
    Write(kFmc + kCtl, 0);  // leaves the word at 0x28 alone: a lone word
    EXPECT_NE(Read(kFmc + kStat) & kStatSeqErr, 0u);
    EXPECT_EQ(Read(kFlash), 0x11111111u);
    EXPECT_EQ(Read(kFlash + 0x20), 0xFFFFFFFFu);
    EXPECT_EQ(Read(kFlash + 0x28), 0xFFFFFFFFu);
    EXPECT_EQ(Read(kFlash + 0x10), 0xFFFFFFFFu);

    // OTP: 2 KB erased, each double word once.
    Write(kFmc + kStat, kStatFlags);
    Write(kFmc + kCtl, kCtlPg);
    // 0x7F8 is the last double word of the 2 KB block: 0x800 minus 8.
    Write(kOtp + 0x7F8, 0x0000FFFF);
    Write(kOtp + 0x7FC, 0xFFFFFFFF);
    EXPECT_EQ(WaitIdle() & kStatErrors, 0u);
    Write(kOtp + 0x7F8, 0);
    Write(kOtp + 0x7FC, 0);
    EXPECT_NE(WaitIdle() & kStatProgErr, 0u);
    EXPECT_EQ(Read(kOtp + 0x7F8), 0x0000FFFFu);
}

TEST_F(SecondGen3273FmcTest, OptionStartAndReloadPutTheLayoutAndAreasInForce) {
    Unlock();
    Write(kFmc + kObKey, secondgen::kOptionKey1);
    Write(kFmc + kObKey, secondgen::kOptionKey2);
    Write(kFmc + 0x20, kSingle);
    // The low half holds the first page and the high half the last, so page 1 alone is covered.
    // With 2 KB pages that is 0x08000800 to 0x08000FFF, which is why 0x08001000 is expected to be
    // free.
    Write(kFmc + 0x2C, 1 | 1 << 16);  // write protection 1A: page 1
    Write(kFmc + 0x44, 2);            // code-readout 2 from unit 2 (bank 2 is bank 1 here)
    Write(kFmc + 0x48, 3);
    EXPECT_TRUE(fmc_->DualBank()) << "not in force before the reload";
    Write(kFmc + kCtl, kCtlOptionStart);
    WaitIdle();
    Write(kFmc + kCtl, kCtlOptionReload);
    EXPECT_FALSE(fmc_->DualBank());
    EXPECT_NE(Read(kFmc + kCtl) & kCtlLock, 0u);
    EXPECT_TRUE(fmc_->WriteProtected(0x08000800, 0x08000801));
    EXPECT_FALSE(fmc_->WriteProtected(0x08001000, 0x08001001));
    uint32_t value = 0;
    // Units 2 to 3 of 16 bytes span 0x20 to 0x3F, so 0x40 is the first address that reads again.
    // The CPU may still read inside the area.
    EXPECT_EQ(bus_.Read(kFlash + 0x20, 4, value), BusStatus::Fault);  // units of 16 bytes
    EXPECT_EQ(bus_.Read(kFlash + 0x40, 4, value), BusStatus::Ok);
    EXPECT_EQ(bus_.Read(kFlash + 0x20, 4, value, BusMaster::Cpu), BusStatus::Ok);
    // A reset takes the layout from the stored options, so one bank after it proves that the
    // option start saved the value and the reload did not merely apply it for a while.
    fmc_->Reset();
    EXPECT_FALSE(fmc_->DualBank()) << "stored";
}

}  // namespace
}  // namespace qz::sim
