// The simulated second-generation flash controller on a bare bus: its locks, double-word
// programming that only clears bits, erase by page number, and option bytes that take effect
// through the option registers.
#include <gtest/gtest.h>

#include "sim/bus/memory_bus.h"
#include "sim/chip/secondgen/second_gen_fmc.h"
#include "sim/chip/secondgen/second_gen_fmc_regs.h"

namespace qz::sim {
namespace {

using namespace secondgen;

constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kData = 0x08800000;
constexpr uint32_t kFmc = kDefaultBase;

SecondGenLayout SmallLayout() {
    SecondGenLayout layout;
    layout.flashSize = 8 * 1024;
    layout.dataFlashSize = 1024;
    layout.otpSize = 64;
    return layout;
}

class SecondGenFmcTest : public ::testing::Test {
protected:
    SecondGenFmcTest() : fmc_(std::make_shared<SecondGenFmc>(SmallLayout())) { fmc_->MapOn(bus_, false); }

    uint32_t Read(uint32_t address) {
        uint32_t value = 0;
        EXPECT_EQ(bus_.Read(address, 4, value), BusStatus::Ok);
        return value;
    }
    void Write(uint32_t address, uint32_t value) { ASSERT_EQ(bus_.Write(address, 4, value), BusStatus::Ok); }
    void Unlock() {
        Write(kFmc + kKey, kUnlockKey1);
        Write(kFmc + kKey, kUnlockKey2);
    }
    void UnlockOptions() {
        Unlock();
        Write(kFmc + kObKey, kOptionKey1);
        Write(kFmc + kObKey, kOptionKey2);
    }
    // Reads STAT until BUSY clears; the last value read.
    uint32_t WaitIdle() {
        uint32_t stat = Read(kFmc + kStat);
        for (int i = 0; i < 10 && (stat & kStatBusy); ++i) {
            stat = Read(kFmc + kStat);
        }
        return stat;
    }
    uint32_t ProgramDoubleWord(uint32_t address, uint32_t low, uint32_t high) {
        Write(kFmc + kStat, kStatClearable);
        Write(address, low);
        Write(address + 4, high);
        return WaitIdle();
    }

    MemoryBus bus_;
    std::shared_ptr<SecondGenFmc> fmc_;
};

TEST_F(SecondGenFmcTest, LocksOpenOnlyWithTheirKeysInOrder) {
    EXPECT_EQ(Read(kFmc + kCtl), kCtlLock | kCtlOptionLock);
    Write(kFmc + kObKey, kOptionKey1);  // the option lock needs the flash open first
    Write(kFmc + kObKey, kOptionKey2);
    Write(kFmc + kCtl, kCtlPg);  // ignored while locked
    EXPECT_EQ(Read(kFmc + kCtl), kCtlLock | kCtlOptionLock);
    UnlockOptions();
    EXPECT_EQ(Read(kFmc + kCtl), 0u);
    Write(kFmc + kCtl, kCtlLock);  // locking closes both
    EXPECT_EQ(Read(kFmc + kCtl), kCtlLock | kCtlOptionLock);
    Write(kFmc + kKey, kUnlockKey2);  // wrong order: locked until reset
    Unlock();
    EXPECT_NE(Read(kFmc + kCtl) & kCtlLock, 0u);
    fmc_->Reset();
    Unlock();
    EXPECT_EQ(Read(kFmc + kCtl) & kCtlLock, 0u);
}

TEST_F(SecondGenFmcTest, ProgrammingTakesDoubleWordsAndOnlyClearsBits) {
    uint32_t value = 0;
    EXPECT_EQ(bus_.Write(kFlash, 4, 0, BusMaster::Debugger), BusStatus::Fault);  // without PG
    Unlock();
    Write(kFmc + kCtl, kCtlPg);
    EXPECT_EQ(ProgramDoubleWord(kFlash + 8, 0x11223344, 0x55667788) & kStatErrors, 0u);
    EXPECT_EQ(Read(kFlash + 8), 0x11223344u);
    EXPECT_EQ(Read(kFlash + 12), 0x55667788u);
    EXPECT_NE(ProgramDoubleWord(kFlash + 8, 0x01020304, 0) & kStatProgErr, 0u);  // not erased
    EXPECT_EQ(Read(kFlash + 8), 0x11223344u);
    EXPECT_EQ(ProgramDoubleWord(kFlash + 8, 0, 0) & kStatErrors, 0u);  // all zeros always program
    EXPECT_EQ(Read(kFlash + 8), 0u);
    Write(kFlash + 20, 0);  // a second word without its first
    EXPECT_NE(Read(kFmc + kStat) & kStatSequenceErr, 0u);
    EXPECT_EQ(bus_.Write(kFlash + 16, 2, 0, BusMaster::Debugger), BusStatus::Fault);
    EXPECT_NE(Read(kFmc + kStat) & kStatSizeErr, 0u);
    EXPECT_EQ(ProgramDoubleWord(kData, 0xAABBCCDD, 0xFFFFFFFF) & kStatErrors, 0u);
    EXPECT_EQ(bus_.Read(kData, 4, value), BusStatus::Ok);
    EXPECT_EQ(value, 0xAABBCCDDu);
    fmc_->Reset();  // the work counts stay: a download resets the chip on its way
    EXPECT_EQ(fmc_->CountedWork().programWrites, 4u);  // each double word the controller took
}

TEST_F(SecondGenFmcTest, PageEraseByNumberInMainOrDataFlash) {
    std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0);
    std::fill(fmc_->DataFlashBytes().begin(), fmc_->DataFlashBytes().end(), 0);
    Unlock();
    Write(kFmc + kCtl, kCtlPer | (3u << kCtlPageShift));
    Write(kFmc + kCtl, kCtlPer | (3u << kCtlPageShift) | kCtlStart);
    EXPECT_EQ(WaitIdle() & kStatErrors, 0u);
    EXPECT_EQ(Read(kFmc + kCtl) & kCtlStart, 0u);
    EXPECT_EQ(Read(kFlash + 0xC00), 0xFFFFFFFFu);
    EXPECT_EQ(Read(kFlash + 0xBFC), 0u);
    EXPECT_EQ(Read(kFlash + 0x1000), 0u);
    Write(kFmc + kCtl, kCtlPer | kCtlDataFlash | (1u << kCtlPageShift) | kCtlStart);
    WaitIdle();
    EXPECT_EQ(Read(kData + 0x200), 0xFFFFFFFFu);
    EXPECT_EQ(Read(kData + 0x1FC), 0u);
    EXPECT_EQ(Read(kFlash + 0x200), 0u);
    Write(kFmc + kCtl, 0);
    Write(kFmc + kCtl, kCtlPer | (8u << kCtlPageShift) | kCtlStart);  // no page 8 in 8 KB
    EXPECT_NE(WaitIdle() & kStatSequenceErr, 0u);
    EXPECT_EQ(fmc_->CountedWork().pageErases, 2u);  // the refused page erased nothing
}

TEST_F(SecondGenFmcTest, OptionRegistersProgramTheOptionBytesAndTakeEffectOnReload) {
    std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0);
    EXPECT_EQ(Read(kFmc + 0x20) & 0xFF, kReadProtectNone);
    Write(kFmc + 0x2C, 0x00010000);  // ignored while locked
    EXPECT_EQ(Read(kFmc + 0x2C), 0x3Fu);
    UnlockOptions();
    Write(kFmc + 0x2C, 0x00010000);  // area B: units 0 and 1
    Write(kFmc + 0x20, 0xFFFFFFBB);  // read protection
    Write(kFmc + kCtl, kCtlOptionStart);
    WaitIdle();
    EXPECT_EQ(fmc_->OptionBytes()[24], 0x00);
    EXPECT_EQ(fmc_->OptionBytes()[26], 0x01);
    EXPECT_EQ(fmc_->OptionBytes()[28], 0xFF);  // the complement
    EXPECT_FALSE(fmc_->Protected(kFlash));     // not before the reload
    Write(kFmc + kCtl, kCtlOptionReload);
    EXPECT_EQ(Read(kFmc + kCtl), kCtlLock | kCtlOptionLock);
    EXPECT_TRUE(fmc_->Protected(kFlash + 0x7FF));
    EXPECT_FALSE(fmc_->Protected(kFlash + 0x800));
    EXPECT_TRUE(fmc_->ReadProtected());
    uint32_t value = 0;
    EXPECT_EQ(bus_.Read(kFlash, 4, value, BusMaster::Debugger), BusStatus::Fault);
    EXPECT_EQ(bus_.Read(kFlash, 4, value, BusMaster::Cpu), BusStatus::Ok);
    // Lifting read protection erases the flash first.
    UnlockOptions();
    Write(kFmc + 0x20, 0xFFFFFF00 | kReadProtectNone);
    Write(kFmc + kCtl, kCtlOptionStart);
    WaitIdle();
    Write(kFmc + kCtl, kCtlOptionReload);
    EXPECT_FALSE(fmc_->ReadProtected());
    EXPECT_EQ(Read(kFlash + 0x1000), 0xFFFFFFFFu);
}

TEST_F(SecondGenFmcTest, OtpBitsNeverReturnToOne) {
    Unlock();
    Write(kFmc + kCtl, kCtlPg);
    const uint32_t otp = SmallLayout().otpBase;
    EXPECT_EQ(ProgramDoubleWord(otp, 0xFFFFFF00, 0xFFFFFFFF) & kStatErrors, 0u);
    EXPECT_EQ(ProgramDoubleWord(otp, 0xFFFFFF00, 0xFFFFFFFF) & kStatErrors, 0u);  // same value again
    EXPECT_NE(ProgramDoubleWord(otp, 0xFFFFFFFF, 0xFFFFFFFF) & kStatProgErr, 0u);
    EXPECT_EQ(Read(otp), 0xFFFFFF00u);
}

}  // namespace
}  // namespace qz::sim
