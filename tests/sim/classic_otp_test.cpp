// The classic controller's OTP block: programmed like flash through bank 0, never erased, and a
// programmed bit never returns to 1.
#include <gtest/gtest.h>

#include "sim/bus/memory_bus.h"
#include "sim/chip/classic/classic_fmc.h"
#include "sim/chip/classic/classic_fmc_regs.h"

namespace qz::sim {
namespace {

using namespace classicfmc;

// Maps one controller on a bus three times, as main flash, as the OTP block and as its registers,
// and checks what a store to the OTP block may change. ProgramMode unlocks bank 0 and sets PG;
// after that ProgramWord stores a word, waits out BUSY and returns the error flags. The three
// ranges share the state of one controller, so the mode set through the registers decides whether
// an OTP store is taken.
constexpr uint32_t kFlash = 0x08000000;
constexpr uint32_t kOtp = 0x1FFF7000;
constexpr uint32_t kFmc = kDefaultBase;

ClassicFlashLayout LayoutWithOtp() {
    ClassicFlashLayout layout;
    layout.flashSize = 8 * 1024;
    layout.otpBase = kOtp;
    layout.otpSize = 64;
    return layout;
}

class ClassicOtpTest : public ::testing::Test {
protected:
    ClassicOtpTest() : fmc_(std::make_shared<ClassicFmc>(LayoutWithOtp())) {
        // Addresses and sizes must match the layout the controller was built with, so the sizes
        // are taken from the same function.
        bus_.Map(kFlash, LayoutWithOtp().flashSize, fmc_->FlashDevice());
        bus_.Map(kOtp, LayoutWithOtp().otpSize, fmc_->OtpDevice());
        bus_.Map(kFmc, kRegisterSpan, fmc_);
    }
    uint32_t Read(uint32_t address) {
        uint32_t value = 0;
        EXPECT_EQ(bus_.Read(address, 4, value), BusStatus::Ok);
        return value;
    }
    // A failed ASSERT leaves only this helper, and the calling test goes on.
    void Write(uint32_t address, uint32_t value) { ASSERT_EQ(bus_.Write(address, 4, value), BusStatus::Ok); }
    void ProgramMode() {
        // Both keys go in first and in this order, because a locked CTL ignores writes.
        Write(kFmc + kKey0, kUnlockKey1);
        Write(kFmc + kKey0, kUnlockKey2);
        Write(kFmc + kCtl0, kCtlPg);
    }
    // Writes one OTP word in program mode; the status flags it left (cleared afterwards).
    uint32_t ProgramWord(uint32_t address, uint32_t value) {
        Write(address, value);
        uint32_t stat = Read(kFmc + kStat0);
        for (int i = 0; i < 10 && (stat & kStatBusy); ++i) {
            stat = Read(kFmc + kStat0);
        }
        // Clears the flags so the next call reports only its own errors.
        Write(kFmc + kStat0, kStatWriteOneToClear);
        // ENDF is masked out, so a good write returns 0.
        return stat & (kStatPgErr | kStatWpErr);
    }

    MemoryBus bus_;
    std::shared_ptr<ClassicFmc> fmc_;
};

TEST_F(ClassicOtpTest, ReadsErasedAndRefusesWritesOutsideProgramMode) {
    EXPECT_EQ(Read(kOtp), 0xFFFFFFFFu);
    // Offset 60 is the last word of the 64-byte block.
    EXPECT_EQ(Read(kOtp + 60), 0xFFFFFFFFu);
    EXPECT_EQ(bus_.Write(kOtp, 4, 0x12345678), BusStatus::Fault);
    EXPECT_EQ(Read(kOtp), 0xFFFFFFFFu);
}

TEST_F(ClassicOtpTest, BitsOnlyClearAndAProgrammedBitNeverReturns) {
    ProgramMode();
    // The steps share one word and each starts from what the step before stored, so their order
    // matters.
    struct Step {
        uint32_t value;
        uint32_t flags;
        uint32_t stored;
    };
    const Step steps[] = {
        {0xFFFFFFFF, 0, 0xFFFFFFFF},           // nothing to program
        {0x12345678, 0, 0x12345678},           // an erased word programs
        {0x12345678, 0, 0x12345678},           // its own value again changes nothing
        {0x10305070, 0, 0x10305070},           // more bits cleared
        {0x12345678, kStatPgErr, 0x10305070},  // bits back to 1: refused, nothing stored
        {0xFFFFFFFF, kStatPgErr, 0x10305070},
    };
    for (const Step& step : steps) {
        // A refused value still gets Ok from the bus, which ProgramWord asserts; the refusal shows
        // only in the returned flags.
        EXPECT_EQ(ProgramWord(kOtp + 8, step.value), step.flags) << std::hex << step.value;
        EXPECT_EQ(Read(kOtp + 8), step.stored) << std::hex << step.value;
    }
    EXPECT_EQ(Read(kOtp + 4), 0xFFFFFFFFu) << "neighbours untouched";
}

TEST_F(ClassicOtpTest, NoEraseReachesTheOtpBlock) {
    ProgramMode();
    ASSERT_EQ(ProgramWord(kOtp, 0x00C0FFEE), 0u);
    // The flash word is the control: when it reads erased afterwards, the mass erase did run, and
    // the OTP word kept its value in spite of it.
    ASSERT_EQ(ProgramWord(kFlash, 0x00C0FFEE), 0u);
    Write(kFmc + kCtl0, kCtlMer);
    Write(kFmc + kCtl0, kCtlMer | kCtlStart);
    for (int i = 0; i < 10 && (Read(kFmc + kStat0) & kStatBusy); ++i) {
    }
    EXPECT_EQ(Read(kFlash), 0xFFFFFFFFu);
    EXPECT_EQ(Read(kOtp), 0x00C0FFEEu);
    fmc_->Reset();
    EXPECT_EQ(Read(kOtp), 0x00C0FFEEu);
}

}  // namespace
}  // namespace qz::sim
