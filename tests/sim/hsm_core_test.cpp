// The dual-core chip's HSM core: a second core with its own debug registers on a bus view of its
// own, sharing the chip's memories; resets that reach both cores or one; the memories only the
// HSM core may use.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "sim/chip/dual/dual_fmc.h"
#include "sim/chip/hp/hp_chip.h"
#include "sim/chip/hp/hp_scenario.h"
#include "sim/chip/part_chip.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim {
namespace {

using namespace cortexm;

constexpr uint32_t kDhcsr = kScsBase + kDhcsrOffset;
constexpr uint32_t kAircr = kScsBase + kAircrOffset;
constexpr uint32_t kBank1 = dualfmc::kControllerBase + dualfmc::kBank1;

class HsmCoreTest : public ::testing::Test {
protected:
    // The part name selects the dual-core chip; the tests dereference Hsm(), which needs a part
    // that has the second core.
    static PartChipConfig Config() {
        PartChipConfig config;
        config.part = "QZ32203Z4096";
        return config;
    }
    // The chip maps itself onto `main_`, so the bus must be declared, and thus built, first.
    HsmCoreTest() : chip_(main_, Config()) {}

    MemoryBus& Hsm() { return *chip_.Hsm()->Bus(); }
    static uint32_t Read(MemoryBus& bus, uint32_t address) {
        // The preset makes a read that fails without storing anything stand out in the checks that
        // follow.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(bus.Read(address, 4, value), BusStatus::Ok) << std::hex << address;
        return value;
    }
    static void Write(MemoryBus& bus, uint32_t address, uint32_t value) {
        EXPECT_EQ(bus.Write(address, 4, value), BusStatus::Ok) << std::hex << address;
    }
    static void Halt(MemoryBus& bus) {
        // DHCSR ignores writes without the key in its upper half, and C_HALT takes effect only
        // together with C_DEBUGEN.
        Write(bus, kDhcsr, kDhcsrKey | kDhcsrCDebugEn | kDhcsrCHalt);
        Read(bus, kDhcsr);  // S_RESET_ST is sticky until read
    }
    // Opens a bank's lock, then programs one double word at `address` through it.
    static uint32_t ProgramDoubleWord(MemoryBus& bus, uint32_t bankBase, int bank, uint32_t address) {
        // Each bank has its own key pair, offset by the bank number: bank 1 takes 0x45670124 and
        // then 0xCDEF89AC.
        Write(bus, bankBase + dualfmc::kKey, 0x45670123u + uint32_t(bank));
        Write(bus, bankBase + dualfmc::kKey, 0xCDEF89ABu + uint32_t(bank));
        // Programming mode, both data words and the address must be in place before START launches
        // the operation.
        Write(bus, bankBase + dualfmc::kCtl, dualfmc::kCtlPg);
        Write(bus, bankBase + dualfmc::kDataLow, 0x11223344);
        Write(bus, bankBase + dualfmc::kDataHigh, 0x55667788);
        Write(bus, bankBase + dualfmc::kAddr, address);
        Write(bus, bankBase + dualfmc::kCtl, dualfmc::kCtlPg | dualfmc::kCtlStart);
        // Bounded at ten polls, so a controller that stays busy cannot hang the test; the status
        // returned then still has its busy bit set.
        for (int i = 0; i < 10 && (Read(bus, bankBase + dualfmc::kStat) & dualfmc::kStatBusy); ++i) {
        }
        // Error flags are handed to the caller as they are and stay set in the controller.
        return Read(bus, bankBase + dualfmc::kStat);
    }

    MemoryBus main_;
    PartChip chip_;
};

TEST_F(HsmCoreTest, EachCoreHasItsOwnDebugRegistersOverSharedMemory) {
    ASSERT_NE(chip_.Hsm(), nullptr);
    // Halting through the HSM bus must leave the main core running, although both use the same
    // register address.
    Halt(Hsm());
    EXPECT_TRUE(chip_.Hsm()->Core().Halted());
    EXPECT_FALSE(chip_.Core().Halted());
    EXPECT_EQ(Read(Hsm(), kScsBase + kCpuidOffset), Read(main_, kScsBase + kCpuidOffset));

    // Written from one side and read from the other, in both directions, which shows one memory
    // behind two bus views.
    Write(main_, kHsmSramBase, 0x5AA5F00F);
    EXPECT_EQ(Read(Hsm(), kHsmSramBase), 0x5AA5F00Fu);
    Write(Hsm(), 0x24000100, 0x01020304);
    EXPECT_EQ(Read(main_, 0x24000100), 0x01020304u);
}

TEST_F(HsmCoreTest, SystemResetFromEitherCoreResetsBothACoreResetOnlyItsOwn) {
    // Each round halts both cores first; the read inside Halt clears an earlier reset mark, so a
    // mark found afterwards comes from this round's reset.
    for (MemoryBus* from : {&main_, &Hsm()}) {
        Halt(main_);
        Halt(Hsm());
        Write(*from, kAircr, kAircrVectKey | kAircrSysResetReq);
        EXPECT_NE(Read(main_, kDhcsr) & kDhcsrSResetSt, 0u);
        EXPECT_NE(Read(Hsm(), kDhcsr) & kDhcsrSResetSt, 0u);
    }
    Halt(main_);
    Halt(Hsm());
    // VECTRESET is the local reset, so the mark may show up only on the HSM side.
    Write(Hsm(), kAircr, kAircrVectKey | kAircrVectReset);
    EXPECT_NE(Read(Hsm(), kDhcsr) & kDhcsrSResetSt, 0u);
    EXPECT_EQ(Read(main_, kDhcsr) & kDhcsrSResetSt, 0u);
}

TEST_F(HsmCoreTest, HsmOnlyMemoriesRefuseTheMainCore) {
    uint32_t value = 0;
    for (const uint32_t address : {dualfmc::kHsmDataFlash, dualfmc::kSpecialArea1, dualfmc::kHsmOptionWord}) {
        SCOPED_TRACE(address);
        EXPECT_EQ(main_.Read(address, 4, value), BusStatus::Fault);
        EXPECT_EQ(Hsm().Read(address, 4, value), BusStatus::Ok);
    }
    // The main core can run the whole sequence, as the registers are open to it; the refusal shows
    // up as a write protection error in the status.
    EXPECT_EQ(ProgramDoubleWord(main_, kBank1, 1, dualfmc::kHsmDataFlash) & dualfmc::kStatWpErr,
              dualfmc::kStatWpErr);
    EXPECT_EQ(Read(Hsm(), dualfmc::kHsmDataFlash), 0xFFFFFFFFu) << "nothing programmed";
    // Both cores use the same controller, so the flag left by the refused attempt has to be
    // cleared by writing it before the HSM core's clean run can be checked.
    Write(main_, kBank1 + dualfmc::kStat, dualfmc::kStatFlags);
    EXPECT_EQ(ProgramDoubleWord(Hsm(), kBank1, 1, dualfmc::kHsmDataFlash) & dualfmc::kStatFlags, 0u);
    // Only the low word is checked; it is the one stored at the lower address.
    EXPECT_EQ(Read(Hsm(), dualfmc::kHsmDataFlash), 0x11223344u);

    // The HSM areas are the main core's too until the HSM-only bit is in force.
    EXPECT_EQ(main_.Read(dualfmc::kHsmAreaA, 4, value), BusStatus::Ok);
    // Sets the option in the controller model directly, without the programming sequence, and the
    // main core loses the area from the next access on.
    DualFmcOf(chip_.Chip())->StoreHsmOption(dualfmc::kHsmOnlyBit | (4u << 16));
    EXPECT_EQ(main_.Read(dualfmc::kHsmAreaA, 4, value), BusStatus::Fault);
    EXPECT_EQ(Hsm().Read(dualfmc::kHsmAreaA, 4, value), BusStatus::Ok);
}

TEST_F(HsmCoreTest, ScenarioKeysSetTheControllersFaultsAndTheHsmOption) {
    const auto target = nlohmann::json::parse(
        R"({"hpFlash": {"stuckBusy": true, "eraseError": true, "optionWritesFailing": 2, "otpNeverDone": true,
            "hsmOption": "0x20840000", "wpErrorAlways": true}})");
    // Applies the keys to an existing chip, so the checks below read the models' state rather than
    // the parsed JSON.
    ApplyHpScenario(target, chip_.Chip());
    DualFmc& fmc = *DualFmcOf(chip_.Chip());
    EXPECT_TRUE(fmc.Faults().stuckBusy);
    EXPECT_TRUE(fmc.Faults().eraseError);
    EXPECT_EQ(fmc.Faults().optionWritesFailing, 2u);
    EXPECT_TRUE(HpOtpOf(chip_.Chip())->Faults().neverDone);
    EXPECT_EQ(fmc.Register(dualfmc::kHsmOption), 0x20840000u) << "in force at once";
    // Four ways to be wrong: a misspelled key, a number where a boolean belongs, a value one past
    // the 32-bit range, and an array in place of the object.
    for (const char* bad : {R"({"hpFlash": {"stuckBussy": true}})", R"({"hpFlash": {"eraseError": 1}})",
                            R"({"hpFlash": {"hsmOption": "0x100000000"}})", R"({"hpFlash": []})"}) {
        EXPECT_THROW(CheckHpScenario(nlohmann::json::parse(bad)), std::invalid_argument) << bad;
    }
    // The counterpart of the loop above: a scenario using the same keys correctly must pass the
    // check.
    EXPECT_NO_THROW(CheckHpScenario(target));
}

}  // namespace
}  // namespace qz::sim
