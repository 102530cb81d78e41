// Armv8-M cores: the debug-authentication registers by the part's security, DHCSR.S_SDE, AIRCR
// without VECTRESET, and the Cortex-M23 executing Armv8-M Baseline only.
#include <gtest/gtest.h>

#include <vector>

#include "sim/chip/classic/classic_chip.h"
#include "sim/core/baseline_thumb.h"
#include "sim/core/cortex_m_regs.h"
#include "tests/sim/sim_debugger.h"

namespace qz::sim {
namespace {

using namespace cortexm;
using testing::SimDebugger;

// Each core test boots a simulated core on its own bus and judges it from the debugger's side: by
// the registers that report debug authentication, by where PC lands after a reset, or by whether a
// short sequence locks the core up. Chip is the shared rig; it plants a vector table in flash,
// powers the core up and can then load and start code in SRAM. This address is both the reset
// target and the load address, so a reset shows as PC returning to it. The last test needs no core
// and asks the instruction predicate directly.
constexpr uint32_t kCodeAddress = 0x20000100;

struct Chip {
    explicit Chip(uint32_t cpuid, Armv8mSecurity security = {})
        : chip(bus, Config(cpuid, security)), debugger(bus, chip.Core()) {
        // Reset vector: an endless loop in SRAM.
        const uint32_t words[] = {0x20001000, kCodeAddress | 1};
        // Stores both words low byte first, as the core reads them. Word 0 is the initial SP; word
        // 1 is 0x20000101, stored as 01 01 00 20, whose set bit 0 selects Thumb state while PC
        // becomes 0x20000100.
        for (int w = 0; w < 2; ++w) {
            for (int i = 0; i < 4; ++i) {
                chip.Fmc().FlashBytes()[4 * w + i] = static_cast<uint8_t>(words[w] >> (8 * i));
            }
        }
        // Must follow the flash writes, because the core fetches SP and PC from the vector table
        // when it resets.
        chip.Core().PowerOnReset();
    }
    static ClassicChipConfig Config(uint32_t cpuid, Armv8mSecurity security) {
        ClassicChipConfig config;
        config.core.cpuid = cpuid;
        config.core.security = security;
        return config;
    }
    // Runs `code` from SRAM for a few slices; true when the core did not lock up.
    bool Runs(const std::vector<uint8_t>& code) {
        // The core is halted first because its registers can be written only in Debug state. Each
        // call overwrites the same address, so one chip can try several sequences in turn.
        debugger.Halt();
        debugger.WriteBlock(kCodeAddress, code);
        debugger.WriteRegister(kRegPc, kCodeAddress);
        debugger.Run();
        debugger.Dhcsr();
        return !chip.Core().LockedUp();
    }

    // Members are built in this order: the chip takes the bus, and the debugger takes the bus and
    // the chip's core, so neither may move up.
    MemoryBus bus;
    ClassicChip chip;
    SimDebugger debugger;
};

TEST(Armv8mCoreTest, DebugAuthenticationFollowsThePartsSecurity) {
    struct Case {
        const char* name;
        uint32_t cpuid;
        Armv8mSecurity security;
        uint32_t dauthstatus;
        bool secureDebug;
    };
    // DAUTHSTATUS holds two-bit fields, Non-secure in the low four bits and Secure in the next
    // four. 11 means implemented and enabled, 10 implemented but disabled, 00 not implemented. So
    // 0x0F has no Secure side, and 0xAF has one that is switched off.
    const Case cases[] = {
        {"M23 without the Security Extension", kCpuidCortexM23, {}, 0x0F, false},
        {"M33 without the Security Extension", kCpuidCortexM33, {}, 0x0F, false},
        {"M33 with TrustZone, Secure debug allowed", kCpuidCortexM33, {.extension = true}, 0xFF, true},
        {"M33 with TrustZone, SPIDEN low",
         kCpuidCortexM33,
         {.extension = true, .spiden = false, .spniden = false},
         0xAF,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Chip chip(c.cpuid, c.security);
        EXPECT_EQ(chip.debugger.Read32(kScsBase + kDauthstatusOffset), c.dauthstatus);
        EXPECT_EQ((chip.debugger.Dhcsr() & kDhcsrSSde) != 0, c.secureDebug);
        EXPECT_EQ(chip.debugger.Dhcsr() & kDhcsrSNsuide, 0u);
        EXPECT_EQ(chip.debugger.Read32(kScsBase + kDdevarchOffset), kDdevarchArmv8m);
    }
}

TEST(Armv8mCoreTest, DauthctrlOverridesTheExternalEnableOnlyWithTrustZone) {
    Chip secure(kCpuidCortexM33, {.extension = true, .spiden = false, .spniden = false});
    // The select bit makes the internal enable replace the external one. Only the invasive enable
    // is overridden, yet both Secure fields go from 10 to 11 (0xAF to 0xFF), since invasive debug
    // brings non-invasive debug with it.
    secure.debugger.Write32(kScsBase + kDauthctrlOffset, kDauthctrlSpidenSel | kDauthctrlIntSpiden);
    EXPECT_EQ(secure.debugger.Read32(kScsBase + kDauthstatusOffset), 0xFFu);
    EXPECT_NE(secure.debugger.Dhcsr() & kDhcsrSSde, 0u);

    Chip plain(kCpuidCortexM23);
    plain.debugger.Write32(kScsBase + kDauthctrlOffset, kDauthctrlSpidenSel | kDauthctrlIntSpiden);
    EXPECT_EQ(plain.debugger.Read32(kScsBase + kDauthctrlOffset), 0u);
    EXPECT_EQ(plain.debugger.Read32(kScsBase + kDauthstatusOffset), 0x0Fu);
}

TEST(Armv8mCoreTest, VectResetIsIgnoredOnArmv8mAndHonouredOnArmv7m) {
    for (const uint32_t cpuid : {kCpuidCortexM3, kCpuidCortexM23, kCpuidCortexM33}) {
        SCOPED_TRACE(cpuid);
        Chip chip(cpuid);
        chip.debugger.WriteDhcsr(kDhcsrCDebugEn | kDhcsrCHalt);
        // Vector catch halts the core on reset before its first instruction, so the PC read
        // afterwards is exactly the vector's target.
        chip.debugger.Write32(kScsBase + kDemcrOffset, kDemcrVcCoreReset);
        ASSERT_TRUE(chip.debugger.WaitForHalt(10));
        // Moves PC to 0x20000140, away from the reset target, so a reset that happened and one
        // that was ignored give different values.
        chip.debugger.WriteRegister(kRegPc, kCodeAddress + 0x40);
        chip.debugger.Write32(kScsBase + kAircrOffset, kAircrVectKey | kAircrVectReset);
        const bool armv7m = cpuid == kCpuidCortexM3;
        EXPECT_EQ(chip.debugger.ReadRegister(kRegPc), armv7m ? kCodeAddress : kCodeAddress + 0x40);
        // SYSRESETREQ resets every core.
        chip.debugger.Write32(kScsBase + kAircrOffset, kAircrVectKey | kAircrSysResetReq);
        ASSERT_TRUE(chip.debugger.WaitForHalt(10));
        EXPECT_EQ(chip.debugger.ReadRegister(kRegPc), kCodeAddress);
    }
}

TEST(Armv8mCoreTest, CortexM23RefusesMainlineInstructionsAndRunsBaseline) {
    // movw r0,#0x1234; movt r0,#0x2000; cbz r1,+0; sdiv r2,r0,r0; b .
    const std::vector<uint8_t> baseline = {0x41, 0xF2, 0x34, 0x20, 0xC2, 0xF2, 0x00, 0x00, 0x01,
                                           0xB1, 0x00, 0xBF, 0x90, 0xFB, 0xF0, 0xF2, 0xFE, 0xE7};
    const std::vector<uint8_t> itBlock = {0x00, 0x28, 0x08, 0xBF,
                                          0x01, 0x20, 0xFE, 0xE7};               // cmp; it eq; movs; b .
    const std::vector<uint8_t> wideLoad = {0xD0, 0xF8, 0x04, 0x10, 0xFE, 0xE7};  // ldr.w r1,[r0,#4]; b .
    Chip m23(kCpuidCortexM23);
    // A lock-up is the sign of a refused instruction. The M33 runs the two refused sequences
    // below, which shows that the M23's refusal comes from the core and not from malformed code.
    EXPECT_TRUE(m23.Runs(baseline));
    EXPECT_FALSE(m23.Runs(itBlock));
    EXPECT_FALSE(m23.Runs(wideLoad));
    Chip m33(kCpuidCortexM33);
    EXPECT_TRUE(m33.Runs(itBlock));
    EXPECT_TRUE(m33.Runs(wideLoad));
}

TEST(BaselineThumbTest, EncodingsByInstruction) {
    struct Case {
        uint16_t first, second;
        bool baseline;
    };
    // Several rows share a first half-word, so the second must decide: 0xE8D0 begins LDA, which is
    // Baseline, but also TBB and LDREXD, which are not. 16-bit instructions pass 0 as the second.
    // NOP and IT EQ differ only in the low four bits, where a nonzero mask makes it an IT.
    const Case cases[] = {
        {0xF000, 0xF800, true},   // BL
        {0xF000, 0xB800, true},   // B.W
        {0xF000, 0x8000, false},  // conditional B.W
        {0xF3EF, 0x8008, true},   // MRS
        {0xF380, 0x8808, true},   // MSR
        {0xF3BF, 0x8F4F, true},   // DSB
        {0xF240, 0x0000, true},   // MOVW
        {0xF2C0, 0x0000, true},   // MOVT
        {0xFB90, 0xF0F0, true},   // SDIV
        {0xFBB0, 0xF0F0, true},   // UDIV
        {0xE850, 0x0F00, true},   // LDREX
        {0xE8D0, 0x0FAF, true},   // LDA
        {0xE8D0, 0xF000, false},  // TBB
        {0xE8D0, 0x007F, false},  // LDREXD
        {0xE97F, 0xE97F, true},   // SG
        {0xF8D0, 0x1004, false},  // LDR.W
        {0xEA4F, 0x0000, false},  // MOV.W
        {0xE92D, 0x4000, false},  // PUSH.W
        {0xBF08, 0x0000, false},  // IT EQ
        {0xBF00, 0x0000, true},   // NOP
        {0xB101, 0x0000, true},   // CBZ
        {0x4770, 0x0000, true},   // BX LR
    };
    for (const Case& c : cases) {
        EXPECT_EQ(baseline::Implements(c.first, c.second), c.baseline)
            << std::hex << c.first << " " << c.second;
    }
}

}  // namespace
}  // namespace qz::sim
