/*
 * Checks a JTAG debug port by shifting real scans through a one-device chain into a memory access
 * port with 4 KB of RAM behind it. Each access selects the instruction if needed and then shifts
 * one data scan, whose output belongs to the access before it. A result therefore has to be
 * fetched with a further scan, usually of RDBUFF. The tests cover this delay, sticky errors,
 * injected WAIT and the abort instruction.
 */
#include "sim/dp/jtag_dp.h"

#include <gtest/gtest.h>

#include "sim/ap/mem_ap.h"
#include "sim/bus/ram_device.h"
#include "tests/sim/jtag_driver.h"

namespace qz::sim {
namespace {

struct Scan {
    uint8_t ack;
    uint32_t data;
};

class JtagDpTest : public ::testing::Test {
protected:
    JtagDpTest() {
        bus.Map(0x20000000, 0x1000, std::make_shared<RamDevice>(0x1000));
        port.SetAccessPort(0, std::make_shared<MemAp>(bus, MemApConfig{}));
        chain.Add(std::make_shared<JtagDp>(port, 0x4BA00477));
        test::ResetToIdle(chain);
    }
    Scan Access(uint64_t ir, bool read, uint8_t address, uint32_t data = 0) {
        // Skips the instruction scan when the register already holds `ir`; code that scans the
        // register by itself has to update `currentIr`.
        if (ir != currentIr) {
            test::ScanIr(chain, ir, 4);
            currentIr = ir;
        }
        // Bit 0 is the read flag, bits 1 and 2 are address bits 2 and 3, and data starts at bit 3.
        // Writing 0x20000010 to address 4 shifts 0x100000082.
        const uint64_t in = uint64_t{read} | (uint64_t{address} >> 2 << 1) | (uint64_t{data} << 3);
        const uint64_t out = test::ScanDr(chain, in, kDpaccLength);
        return {static_cast<uint8_t>(out & 7), static_cast<uint32_t>(out >> 3)};
    }
    Scan Dp(bool read, uint8_t address, uint32_t data = 0) { return Access(kIrDpacc, read, address, data); }
    Scan Ap(bool read, uint8_t address, uint32_t data = 0) { return Access(kIrApacc, read, address, data); }
    uint32_t ReadDp(uint8_t address) {
        Dp(true, address);
        return Dp(true, kDpRdbuff).data;
    }

    MemoryBus bus;
    DebugPort port;
    JtagChain chain;
    // Matches the instruction that a TAP reset selects.
    uint64_t currentIr = kIrIdcode;
};

TEST_F(JtagDpTest, IdcodeAfterResetAndIrCapture0001) {
    EXPECT_EQ(test::ScanDr(chain, 0, 32), 0x4BA00477u);
    EXPECT_EQ(test::ScanIr(chain, kIrIdcode, 4), 0x1u);
}

TEST_F(JtagDpTest, ReadResultsComeWithTheNextScan) {
    EXPECT_EQ(Dp(true, kDpDpidr).ack, kJtagAckOkFault);
    const Scan next = Dp(true, kDpRdbuff);
    EXPECT_EQ(next.ack, kJtagAckOkFault);
    EXPECT_EQ(next.data, 0x2BA01477u);
    EXPECT_EQ(Dp(true, kDpRdbuff).data, 0u);  // RDBUFF itself reads as zero
}

TEST_F(JtagDpTest, MemoryThroughApaccWithPowerUp) {
    Dp(false, kDpCtrlStat, kCsysPwrUpReq | kCdbgPwrUpReq);
    EXPECT_EQ(ReadDp(kDpCtrlStat) & 0xF0000000u, 0xF0000000u);
    Dp(false, kDpSelect, 0);
    Ap(false, kMemApCsw, 0x23000012);
    Ap(false, kMemApTar, 0x20000010);
    Ap(false, kMemApDrw, 0xCAFEF00D);
    Ap(false, kMemApTar, 0x20000010);
    Ap(true, kMemApDrw);
    EXPECT_EQ(Dp(true, kDpRdbuff).data, 0xCAFEF00Du);
}

TEST_F(JtagDpTest, StickyFlagsClearByWritingOnesAndBlockApAccesses) {
    Dp(false, kDpCtrlStat, kCsysPwrUpReq | kCdbgPwrUpReq);
    Ap(false, kMemApTar, 0x30000000);
    Ap(true, kMemApDrw);  // bus error
    EXPECT_NE(ReadDp(kDpCtrlStat) & kStickyErr, 0u);
    Ap(false, kMemApTar, 0x20000000);  // not performed while STICKYERR is set
    Dp(false, kDpCtrlStat, kCsysPwrUpReq | kCdbgPwrUpReq | kStickyErr);
    EXPECT_EQ(ReadDp(kDpCtrlStat) & kStickyErr, 0u);
    // The address still reads 0x30000000, which proves the write made during the error was
    // dropped.
    Ap(true, kMemApTar);
    EXPECT_EQ(Dp(true, kDpRdbuff).data, 0x30000000u);
}

TEST_F(JtagDpTest, InjectedWaitDiscardsTheRequestOfItsScan) {
    Dp(false, kDpCtrlStat, kCsysPwrUpReq | kCdbgPwrUpReq);
    port.Faults().Add(FaultRule{FaultKind::Wait, 1, 1, true, std::nullopt, std::nullopt});
    EXPECT_EQ(Ap(false, kMemApTar, 0x20000020).ack, kJtagAckWait);
    EXPECT_EQ(Ap(true, kMemApTar).ack, kJtagAckOkFault);
    // Zero means the waited write did not reach the address register, and the scan after it did
    // not repeat it.
    EXPECT_EQ(Dp(true, kDpRdbuff).data, 0u);
}

TEST_F(JtagDpTest, AbortInstructionTakesDapAbortOnly) {
    port.SetFlags(kStickyErr);
    test::ScanIr(chain, kIrAbort, 4);
    // Asks for both an abort and a sticky error clear; the low three bits stay zero, for a write
    // to address 0.
    test::ScanDr(chain, uint64_t{kAbortStkErrClr | kAbortDapAbort} << 3, kDpaccLength);
    currentIr = kIrAbort;
    EXPECT_NE(ReadDp(kDpCtrlStat) & kStickyErr, 0u);
}

}  // namespace
}  // namespace qz::sim
