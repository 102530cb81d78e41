// A classic chip as assembled on the bus: the registers the programmer reads to identify it and
// writes to keep its watchdogs quiet, and what a system reset does to them.
#include <gtest/gtest.h>

#include "sim/chip/classic/classic_chip.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim {
namespace {

// Builds a whole chip on a bus and talks to it only as bus traffic, apart from a few counters read
// from the chip object. The fixture's configuration gives the identity values distinct contents,
// so a word answered from the wrong address shows up. Read and Write demand an Ok status, and
// tests that expect a fault call the bus directly. The read protection test builds its own chip
// for each case, because guard and option bytes differ between them. Some registers change when
// read, so the number and order of reads in a test matter.
class ClassicChipTest : public ::testing::Test {
protected:
    static ClassicChipConfig Config() {
        ClassicChipConfig config;
        // The sizes come back from the information block in kilobytes: 128 * 1024 reads as 128 and
        // 20 * 1024 as 20.
        config.flash.flashSize = 128 * 1024;
        config.sramSize = 20 * 1024;
        // Each pair is a register offset and its value; offset 0x100 answers at 0x40022100.
        config.fmcIdWords = {{0x100, 0x41000AB1}, {0x104, 0x00000410}};
        config.debugMcuId = 0x20036410;
        config.uid = {0x11223344, 0x55667788, 0x99AABBCC};
        return config;
    }
    ClassicChipTest() : chip_(bus_, Config()) {}

    uint32_t Read(uint32_t address, uint8_t size = 4) {
        // Starts from a conspicuous value, so a read that delivers nothing is not mistaken for a
        // register holding zero.
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(bus_.Read(address, size, value), BusStatus::Ok) << std::hex << address;
        return value;
    }
    void Write(uint32_t address, uint32_t value) { EXPECT_EQ(bus_.Write(address, 4, value), BusStatus::Ok); }

    // Must stay ahead of the chip, which is constructed on this bus.
    MemoryBus bus_;
    ClassicChip chip_;
};

TEST_F(ClassicChipTest, IdentificationWordsAnswerAtTheirAddresses) {
    struct Case {
        uint32_t address;
        uint8_t size;
        uint32_t value;
    };
    for (const Case& c : {Case{0x40022100, 4, 0x41000AB1}, Case{0x40022104, 4, 0x00000410},
                          Case{0x1FFFF7E0, 2, 128}, Case{0x1FFFF7E2, 2, 20}, Case{0x1FFFF7E8, 4, 0x11223344},
                          Case{0x1FFFF7EC, 4, 0x55667788}, Case{0x1FFFF7F0, 4, 0x99AABBCC},
                          Case{0xE0042000, 4, 0x20036410}, Case{0xE000ED00, 4, cortexm::kCpuidCortexM3}}) {
        EXPECT_EQ(Read(c.address, c.size), c.value) << std::hex << c.address;
    }
    EXPECT_EQ(bus_.Write(0x1FFFF7E8, 4, 0), BusStatus::Fault) << "the information block is read-only";
}

// With the unique id marked as protected system memory, only the debugger's reads of its 12 bytes
// fault, and only while read protection is in force; unmarked, it stays readable as before.
TEST(ClassicChipUidGuard, DebuggerReadsOfTheUidFaultOnlyWhileReadProtectionIsInForce) {
    // The first two bytes are the protection value and its complement. 0xA5 with 0x5A leaves the
    // chip open; 0x00 with 0xFF is also a well-formed pair but a different value, so it protects.
    const std::vector<uint8_t> unprotected = {0xA5, 0x5A, 0xFF, 0x00};
    const std::vector<uint8_t> locked = {0x00, 0xFF, 0xFF, 0x00};
    struct Case {
        bool guarded;
        const std::vector<uint8_t>& options;
        BusMaster master;
        uint32_t address;
        uint8_t size;
        BusStatus expected;
    };
    // The 12 guarded bytes run from 0x1FFFF7E8 to 0x1FFFF7F3. The rows probe the first and last of
    // them and the neighbours on both sides, then repeat a guarded read as the CPU and a debugger
    // read with the guard off.
    const Case cases[] = {
        {true, unprotected, BusMaster::Debugger, 0x1FFFF7E8, 4, BusStatus::Ok},
        {true, locked, BusMaster::Debugger, 0x1FFFF7E8, 4, BusStatus::Fault},
        {true, locked, BusMaster::Debugger, 0x1FFFF7F3, 1, BusStatus::Fault},
        {true, locked, BusMaster::Debugger, 0x1FFFF7E0, 2, BusStatus::Ok},  // the flash size stays readable
        {true, locked, BusMaster::Debugger, 0x1FFFF7F4, 4, BusStatus::Ok},
        {true, locked, BusMaster::Cpu, 0x1FFFF7EC, 4, BusStatus::Ok},
        {false, locked, BusMaster::Debugger, 0x1FFFF7E8, 4, BusStatus::Ok},
    };
    for (const Case& c : cases) {
        MemoryBus bus;
        ClassicChipConfig config;
        // The test plays both bus masters itself by naming one in the read, so no core is needed.
        config.armCore = false;
        if (c.guarded)
            config.uidReadProtectedAt = {0x1FFFF7E8};
        ClassicChip chip(bus, config);
        // Option bytes set this way count at once; no reset follows before the read.
        chip.Fmc().SetOptionBytes(c.options);
        uint32_t value = 0;
        EXPECT_EQ(bus.Read(c.address, c.size, value, c.master), c.expected)
            << std::hex << c.address << " guarded " << c.guarded << " protected "
            << chip.ReadProtectionInForce();
    }
}

TEST_F(ClassicChipTest, FreeWatchdogTakesPrescalerAndReloadOnlyAfterTheAccessKey) {
    const uint32_t rstsck = clockunit::kDefaultBase + clockunit::kRstSck;
    EXPECT_EQ(Read(rstsck) & clockunit::kRstSckIrc40kStb, 0u);
    Write(rstsck, Read(rstsck) | clockunit::kRstSckIrc40kEn);
    EXPECT_NE(Read(rstsck) & clockunit::kRstSckIrc40kStb, 0u);

    const uint32_t fwdgt = freewatchdog::kDefaultBase;
    // Without the access key the write still completes on the bus but is dropped, so the prescaler
    // keeps its 0.
    Write(fwdgt + freewatchdog::kPsc, 7);
    EXPECT_EQ(Read(fwdgt + freewatchdog::kPsc), 0u);
    Write(fwdgt + freewatchdog::kCtl, freewatchdog::kKeyEnableAccess);
    Write(fwdgt + freewatchdog::kPsc, 7);
    Write(fwdgt + freewatchdog::kRld, 0xFFF);
    EXPECT_EQ(Read(fwdgt + freewatchdog::kPsc), 7u);
    EXPECT_EQ(Read(fwdgt + freewatchdog::kRld), 0xFFFu);
    // Reload keys are counted, and they do not start the watchdog.
    Write(fwdgt + freewatchdog::kCtl, freewatchdog::kKeyReload);
    Write(fwdgt + freewatchdog::kCtl, freewatchdog::kKeyReload);
    EXPECT_EQ(chip_.Watchdog().Reloads(), 2u);
    EXPECT_FALSE(chip_.Watchdog().Started());
}

TEST_F(ClassicChipTest, ClockEnablesReadBackWithTheirReadyFlags) {
    const uint32_t ctl = clockunit::kDefaultBase + clockunit::kCtl;
    const uint32_t cfg0 = clockunit::kDefaultBase + clockunit::kCfg0;
    // The low two bits select the clock and the next two report the one in use. Selecting 2 reads
    // back as 0x2 while the PLL is unlocked, and as 0xA (2 << 2 | 2) once the switch has happened.
    Write(cfg0, 2);
    EXPECT_EQ(Read(cfg0) & 0xF, 0x2u) << "no switch to a PLL that is not locked";
    Write(ctl, Read(ctl) | clockunit::kCtlHxtalEn | clockunit::kCtlPllEn);
    // This is the first read after the enables, and it must come before the PLL locks. Another
    // read of this register in between would use up the unlocked state and fail the check.
    EXPECT_EQ(Read(ctl) & (clockunit::kCtlHxtalStb | clockunit::kCtlPllStb), clockunit::kCtlHxtalStb)
        << "the PLL locks on the next read";
    EXPECT_EQ(Read(ctl) & (clockunit::kCtlHxtalStb | clockunit::kCtlPllStb),
              clockunit::kCtlHxtalStb | clockunit::kCtlPllStb);
    Write(cfg0, 2);
    EXPECT_EQ(Read(cfg0) & 0xF, 0xAu) << "the switch status follows the selection";
    Write(ctl, Read(ctl) & ~clockunit::kCtlPllEn);
    EXPECT_NE(Read(ctl) & clockunit::kCtlPllEn, 0u) << "the PLL in use stays on";
    const uint32_t apb1 = clockunit::kDefaultBase + clockunit::kApb1En;
    // Sets a second bit beside the watchdog's, so the final 1 shows that clearing one enable
    // leaves the other alone.
    Write(apb1, clockunit::kApb1EnWwdgt | 1);
    Write(apb1, Read(apb1) & ~clockunit::kApb1EnWwdgt);
    EXPECT_EQ(Read(apb1), 1u);
}

TEST_F(ClassicChipTest, SystemResetClearsPeripheralsButNotTheDebugBlock) {
    // Every register here gets a nonzero value first, so a later zero can come only from the
    // reset.
    Write(debugmcu::kDefaultBase + debugmcu::kCtl0, 0x307);
    Write(freewatchdog::kDefaultBase, freewatchdog::kKeyEnableAccess);
    Write(freewatchdog::kDefaultBase + freewatchdog::kPsc, 5);
    Write(clockunit::kDefaultBase + clockunit::kApb1En, clockunit::kApb1EnWwdgt);
    // The reset is complete when this write returns; the reads below follow without waiting.
    Write(cortexm::kScsBase + cortexm::kAircrOffset, cortexm::kAircrVectKey | cortexm::kAircrSysResetReq);
    EXPECT_EQ(Read(debugmcu::kDefaultBase + debugmcu::kCtl0), 0x307u);
    EXPECT_EQ(Read(freewatchdog::kDefaultBase + freewatchdog::kPsc), 0u);
    EXPECT_EQ(Read(clockunit::kDefaultBase + clockunit::kApb1En), 0u);
}

}  // namespace
}  // namespace qz::sim
