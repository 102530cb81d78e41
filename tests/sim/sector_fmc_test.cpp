// The simulated sector controller of series 3215 and 3219 on its own bus: what a wrong step of
// the host meets, and its scenario keys.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "sim/chip/sector/sector_fmc.h"
#include "sim/chip/sector/sector_fmc_regs.h"
#include "sim/chip/sector/sector_fmc_scenario.h"

namespace qz::sim {
namespace {

using namespace sectorfmc;

constexpr uint32_t kFlash = 0x08000000;

// Twelve sectors of the first 1 MB of a 3215 (4 x 16 KB, 64 KB, 7 x 128 KB).
SectorFlashLayout Layout3215() {
    // Offsets build up as 4 x 16 + 64 = 128 KB, so sector 5 begins at 0x08020000, and 7 x 128 KB
    // more end the layout at exactly 1 MB. The erase test depends on that boundary.
    SectorFlashLayout layout;
    uint32_t start = kFlash;
    for (int i = 0; i < 12; ++i) {
        const uint32_t kb = i < 4 ? 16 : i == 4 ? 64 : 128;
        layout.sectors.push_back({start, kb * 1024});
        // The next sector starts where this one ends, so the list has no gaps and its order gives
        // the sector numbers.
        start += kb * 1024;
    }
    return layout;
}

// Each test gets a new bus and controller. Registers and flash are reached through bus_ as a host
// would, while fmc_ lets a test look at the flash bytes and the work record without going through
// the bus.
class SectorFmcTest : public ::testing::Test {
protected:
    void SetUp() override {
        fmc_ = std::make_shared<SectorFmc>(Layout3215());
        fmc_->MapOn(bus_, false);
    }
    // A failed read is reported by EXPECT, which does not end the test, so the caller goes on with
    // whatever value holds, 0 at the start.
    uint32_t Reg(uint32_t offset) {
        uint32_t value = 0;
        EXPECT_EQ(bus_.Read(kDefaultBase + offset, 4, value), BusStatus::Ok);
        return value;
    }
    // The bus status is dropped here. Tests that expect a refused write call bus_.Write themselves
    // and check what it returns.
    void Write(uint32_t offset, uint32_t value) { bus_.Write(kDefaultBase + offset, 4, value); }
    // The order of the two keys matters: sending the second one first locks the controller until a
    // reset, as the first test shows.
    void Unlock() {
        Write(kKey, kUnlockKey1);
        Write(kKey, kUnlockKey2);
    }
    // Polls the busy flag at most ten times and then returns without a failure, so a test that
    // cares must check the result of the work or the flag itself.
    void WaitIdle() {
        for (int i = 0; i < 10 && (Reg(kStat) & kStatBusy); ++i) {
        }
    }

    MemoryBus bus_;
    std::shared_ptr<SectorFmc> fmc_;
};

TEST_F(SectorFmcTest, AWrongKeyKeepsTheControllerLockedUntilReset) {
    Write(kKey, kUnlockKey2);
    Write(kKey, kUnlockKey1);
    // The two writes before this point end in a correct pair, yet the lock stays, because the
    // wrong first key already counted as a failed attempt.
    Write(kKey, kUnlockKey2);
    EXPECT_EQ(Reg(kCtl), kCtlLk);
    Write(kCtl, kCtlPg);
    EXPECT_EQ(Reg(kCtl), kCtlLk) << "a locked CTL ignores writes";
    // The reset ends the lockout, and the same Unlock() now leaves CTL at 0, with the lock bit
    // gone.
    bus_.ResetDevices();
    Unlock();
    EXPECT_EQ(Reg(kCtl), 0u);
}

TEST_F(SectorFmcTest, SectorNumbersAndMassEraseSelectTheirSectors) {
    Unlock();
    // Zeros everywhere make an erase visible, since erased bytes read 0xFF.
    std::fill(fmc_->FlashBytes().begin(), fmc_->FlashBytes().end(), 0x00);
    Write(kCtl, kCtlSer | 5u << kCtlNumberShift | kCtlStart);
    WaitIdle();
    EXPECT_EQ(fmc_->Work().erasedSectors, std::vector<int32_t>{5});
    // Offset 0x20000 is the first byte of sector 5 and 0x1FFFF the last of sector 4, so the pair
    // catches an erase that is one sector off or spills downwards.
    EXPECT_EQ(fmc_->FlashBytes()[0x20000], 0xFF);
    EXPECT_EQ(fmc_->FlashBytes()[0x1FFFF], 0x00);
    Write(kCtl, kCtlSer | 13u << kCtlNumberShift | kCtlStart);  // no sector 13 on this part
    WaitIdle();
    EXPECT_NE(Reg(kStat) & kStatOpErr, 0u);
    // The error flag is cleared by writing ones to it, so the mass erases below do not start with
    // the old error standing.
    Write(kStat, kStatWriteOneToClear);
    Write(kCtl, kCtlMer1 | kCtlStart);  // the second area: nothing on a 1 MB part
    WaitIdle();
    EXPECT_EQ(fmc_->FlashBytes()[0], 0x00);
    Write(kCtl, kCtlMer | kCtlStart);
    WaitIdle();
    EXPECT_EQ(fmc_->FlashBytes()[0], 0xFF);
    EXPECT_EQ(Reg(kStat) & kStatBusy, 0u);
}

TEST_F(SectorFmcTest, ProgrammingNeedsPgAndTheProgramSize) {
    EXPECT_EQ(bus_.Write(kFlash, 4, 0x12345678), BusStatus::Fault) << "no PG";
    Unlock();
    Write(kCtl, kCtlPg | 2u << kCtlSizeShift);
    // The bus accepts the half-word and the mismatch shows in the status register alone, so a host
    // that looks just at the bus answer would miss it. The flash byte stays erased.
    EXPECT_EQ(bus_.Write(kFlash + 4, 2, 0x1234), BusStatus::Ok);
    EXPECT_NE(Reg(kStat) & kStatPgMErr, 0u) << "a half-word with the 32-bit size";
    EXPECT_EQ(fmc_->FlashBytes()[4], 0xFF);
    EXPECT_EQ(bus_.Write(kFlash, 4, 0x12345678), BusStatus::Ok);
    // The stored word becomes the AND of old and new: 0x12345678 & 0xFFFF0000 = 0x12340000. In
    // little-endian order byte 0 is 0x00 and byte 2 is still 0x34.
    EXPECT_EQ(bus_.Write(kFlash, 4, 0xFFFF0000), BusStatus::Ok);
    EXPECT_EQ(fmc_->FlashBytes()[0], 0x00) << "programming only clears bits";
    EXPECT_EQ(fmc_->FlashBytes()[2], 0x34);
}

TEST_F(SectorFmcTest, OptionWordsTakeEffectAtResetAndShowInTheOptionBlocks) {
    Write(kObCtl0, 0x0FFEBBEC);  // locked: ignored
    EXPECT_EQ(Reg(kObCtl0), kFactoryObCtl0 | kObCtl0Lock);
    // The option registers have their own key register and lock; the main Unlock() is not needed
    // for this sequence.
    Write(kObKey, kOptionKey1);
    Write(kObKey, kOptionKey2);
    // The value and the start bit go in one write. The low half, 0xBBEC, brings read protection;
    // the upper half, 0x0FFE, has bit 0 clear, which protects sector 0 and leaves sector 1 open.
    Write(kObCtl0, 0x0FFEBBEC | kObCtl0Start);
    WaitIdle();
    EXPECT_FALSE(fmc_->ReadProtected()) << "not before the reset";
    bus_.ResetDevices();
    EXPECT_TRUE(fmc_->ReadProtected());
    EXPECT_TRUE(fmc_->SectorProtected(0));
    EXPECT_FALSE(fmc_->SectorProtected(1));
    uint32_t value = 0;
    // Under read protection the flash read faults on the bus, but the option blocks can still be
    // read.
    EXPECT_EQ(bus_.Read(kFlash, 4, value), BusStatus::Fault);
    EXPECT_EQ(bus_.Read(kOptionBlock0, 4, value), BusStatus::Ok);
    // The option word 0x0FFEBBEC is split over two places: its low half appears here and its upper
    // half eight bytes further on, each with 0xFFFF above it.
    EXPECT_EQ(value, 0xFFFFBBECu);
    EXPECT_EQ(bus_.Read(kOptionBlock0 + 8, 4, value), BusStatus::Ok);
    EXPECT_EQ(value, 0xFFFF0FFEu);
    EXPECT_EQ(bus_.Write(kOptionBlock0, 4, 0), BusStatus::Fault) << "the blocks are read-only";
}

TEST(SectorFmcScenarioTest, KeysSetTheOptionWordsAndFaults) {
    SectorFmc fmc(Layout3215());
    // The two words show both accepted number forms, a hex string and a plain number; 268369920 is
    // 0x0FFF0000.
    const auto target = nlohmann::json::parse(
        R"({"sectorOptionWords": ["0x0FFFBBEC", 268369920], "sectorFlashFaults": {"stuckBusy": true,
            "optionStartIgnored": true}})");
    ApplySectorFmcScenario(target, fmc);
    // The scenario's words are in force at once, with no reset, unlike words programmed through
    // the registers.
    EXPECT_TRUE(fmc.ReadProtected());
    EXPECT_EQ(fmc.OptionWord1(), 0x0FFF0000u);
    EXPECT_TRUE(fmc.Faults().stuckBusy);
    EXPECT_TRUE(fmc.Faults().optionStartIgnored);
    // In turn: a misspelled fault key, a number where a boolean belongs, one word instead of two,
    // a value one above the 32-bit range, and a negative number.
    for (const char* bad :
         {R"({"sectorFlashFaults": {"stuckBusi": true}})", R"({"sectorFlashFaults": {"stuckBusy": 1}})",
          R"({"sectorOptionWords": [1]})", R"({"sectorOptionWords": ["0x100000000", 0]})",
          R"({"sectorOptionWords": [-1, 0]})"}) {
        EXPECT_THROW(CheckSectorFmcScenario(nlohmann::json::parse(bad)), std::invalid_argument) << bad;
    }
    EXPECT_NO_THROW(CheckSectorFmcScenario(target));
}

}  // namespace
}  // namespace qz::sim
