/*
 * Sends single SWD transfers to a simulated debug port and checks acknowledge, data and the state
 * left behind. T() hands a request byte to SwDp, which asks the line monitor whether it may answer
 * and works on the DebugPort it shares with the tests; they set flags and fault rules there
 * directly. A usual test needs the line reset done by the fixture, then PowerUp(), since an AP
 * access before it sets a sticky error. AP reads are posted, so their data and errors turn up in a
 * later transfer.
 */
#include "sim/dp/sw_dp.h"

#include <gtest/gtest.h>

#include "sim/ap/mem_ap.h"
#include "sim/bus/ram_device.h"
#include "tests/sim/swd_line_reset.h"

namespace qz::sim {
namespace {

// A request byte is the register address plus the read and AP bits. A bare register constant is
// therefore a DP write, as in T(kDpSelect, value). One address can mean two registers: at kDpDpidr
// a write is ABORT, and at kDpSelect a read is RESEND.
constexpr uint8_t kDpRead(uint8_t a) {
    return static_cast<uint8_t>(a | kRequestRead);
}
constexpr uint8_t kApRead(uint8_t a) {
    return static_cast<uint8_t>(a | kRequestRead | kRequestAp);
}
constexpr uint8_t kApWrite(uint8_t a) {
    return static_cast<uint8_t>(a | kRequestAp);
}

// dp is built from port and line, so both are declared before it. AP 0 reaches 4 KB of RAM through
// the bus, AP 2 has just an identification value, and the other numbers stay empty for the
// absent-AP test.
class SwDpTest : public ::testing::Test {
protected:
    SwDpTest() {
        bus.Map(0x20000000, 0x1000, std::make_shared<RamDevice>(0x1000));
        port.SetAccessPort(0, std::make_shared<MemAp>(bus, MemApConfig{}));
        port.SetAccessPort(2, std::make_shared<RegisterAp>(0x14760010));
        // Without this the port would not answer the first transfer.
        LineReset();
    }
    void LineReset() { testing::SwdLineReset(line); }
    SwdResponse T(uint8_t request, uint32_t data = 0) { return dp.Transfer(request, data); }
    // The ASSERT leaves just this helper when it fails; the calling test goes on.
    void PowerUp() { ASSERT_EQ(T(kDpCtrlStat, kCsysPwrUpReq | kCdbgPwrUpReq).ack, kAckOk); }

    MemoryBus bus;
    DebugPort port;
    SwjMonitor line{LinkState::Swd};
    SwDp dp{port, line};
};

TEST_F(SwDpTest, AnswersOnlyAfterLineResetInSwdState) {
    // One cause of silence at a time: a line in JTAG state, then a line in SWD state that has seen
    // no reset. The fixture's own line has both conditions met and answers.
    SwjMonitor jtagLine(LinkState::Jtag);
    SwDp silent(port, jtagLine);
    EXPECT_EQ(silent.Transfer(kDpRead(kDpDpidr), 0).ack, kAckNone);
    SwjMonitor notReset(LinkState::Swd);
    SwDp waiting(port, notReset);
    EXPECT_EQ(waiting.Transfer(kDpRead(kDpDpidr), 0).ack, kAckNone);
    const SwdResponse r = T(kDpRead(kDpDpidr));
    EXPECT_EQ(r.ack, kAckOk);
    EXPECT_EQ(r.data, 0x2BA01477u);
}

TEST_F(SwDpTest, PowerUpRequestsAreAcknowledged) {
    PowerUp();
    // Bits 28 and 30 are the requests, and bits 29 and 31 their acknowledges, which together give
    // 0xF0000000. The reset request below adds bits 26 and 27 in the same way.
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data, 0xF0000000u);
    T(kDpCtrlStat, kCsysPwrUpReq | kCdbgPwrUpReq | kCdbgRstReq);
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data, 0xFC000000u);
    T(kDpCtrlStat, 0);
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data, 0u);
}

TEST_F(SwDpTest, PowerUpNeverAcknowledgedWhenInjected) {
    port.Faults().powerUpNeverAcks = true;
    PowerUp();
    // Just the request bits 28 and 30 read back; the acknowledge bits next to them stay clear.
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data, 0x50000000u);
}

TEST_F(SwDpTest, ApReadsArePostedAndRdbuffHoldsTheLast) {
    PowerUp();
    // This CSW value selects 32-bit accesses with the address stepping after each, so the two DRW
    // writes land at 0x20000000 and 0x20000004.
    T(kApWrite(kMemApCsw), 0x23000012);
    T(kApWrite(kMemApTar), 0x20000000);
    T(kApWrite(kMemApDrw), 0x11111111);
    T(kApWrite(kMemApDrw), 0x22222222);
    // The address has moved on by 8, so it is set back before reading.
    T(kApWrite(kMemApTar), 0x20000000);
    T(kApRead(kMemApDrw));  // returns whatever the read buffer held
    // Delivers the result of the read before it and starts the next one at 0x20000004, whose data
    // RDBUFF then returns.
    EXPECT_EQ(T(kApRead(kMemApDrw)).data, 0x11111111u);
    EXPECT_EQ(T(kDpRead(kDpRdbuff)).data, 0x22222222u);
    EXPECT_EQ(T(kDpRead(kDpRdbuff)).data, 0x22222222u);  // RDBUFF starts no new access
    EXPECT_EQ(T(kDpRead(kDpSelect)).data, 0x22222222u);  // RESEND
}

TEST_F(SwDpTest, SelectChoosesApAndBankAbsentApsReadZero) {
    PowerUp();
    // SELECT holds the AP number in its top byte and the bank in bits 4 to 7. The request carries
    // just the low address bits, hence the mask 0xC on the IDR address.
    T(kDpSelect, 0x020000F0);  // AP 2, bank 0xF
    T(kApRead(kApIdr & 0xC));
    EXPECT_EQ(T(kDpRead(kDpRdbuff)).data, 0x14760010u);
    T(kDpSelect, 0x070000F0);  // no AP 7
    T(kApRead(kApIdr & 0xC));
    const SwdResponse r = T(kDpRead(kDpRdbuff));
    EXPECT_EQ(r.ack, kAckOk);
    EXPECT_EQ(r.data, 0u);
    T(kDpSelect, 0x00000001);  // DPBANKSEL 1: DLCR
    // The same request address as CTRL/STAT; the bank in SELECT decides which register answers.
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data, kDlcrReset);
    // Of all the ones written, just the turnround field sticks.
    T(kDpCtrlStat, 0xFFFFFFFF);
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data, kDlcrReset | kDlcrTurnround);
    T(kDpSelect, 0x00000002);  // DPBANKSEL 2: nothing on this DP
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data, 0u);
    T(kDpSelect, 0x00000000);
    // The power-up bits give 0xF0000000, and 0x40 is the read-OK flag left by the earlier AP
    // reads.
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data, 0xF0000040u) << "the DLCR write left CTRL/STAT alone";
}

// Pairs a sticky flag with the ABORT bit that clears it, so one test body serves the four flags.
struct StickyCase {
    const char* name;
    uint32_t flag;
    uint32_t abortClear;
};

class StickyFlags : public SwDpTest, public ::testing::WithParamInterface<StickyCase> {};

TEST_P(StickyFlags, FaultEverythingButDpidrCtrlStatAndAbortUntilAbortClearsThem) {
    const StickyCase& c = GetParam();
    PowerUp();
    // Set directly on the port, so the test does not depend on how each error comes about.
    port.SetFlags(c.flag);
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckFault);
    EXPECT_EQ(T(kApWrite(kMemApTar), 0).ack, kAckFault);
    EXPECT_EQ(T(kDpRead(kDpRdbuff)).ack, kAckFault);
    EXPECT_EQ(T(kDpRead(kDpSelect)).ack, kAckFault);  // RESEND
    EXPECT_EQ(T(kDpSelect, 0x000000F0).ack, kAckFault);
    // CTRL/STAT can be read while a flag stands but not written, so writing the flag back is no
    // way to clear it.
    EXPECT_EQ(T(kDpCtrlStat, kCsysPwrUpReq | kCdbgPwrUpReq | c.flag).ack, kAckFault);
    // The DP stays reachable so the debugger can see and clear the flags.
    EXPECT_EQ(T(kDpRead(kDpDpidr)).ack, kAckOk);
    const SwdResponse status = T(kDpRead(kDpCtrlStat));
    EXPECT_EQ(status.ack, kAckOk);
    EXPECT_EQ(status.data & c.flag, c.flag);
    EXPECT_EQ(port.Select(), 0u) << "the faulted SELECT write changed nothing";
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckFault);
    EXPECT_EQ(T(kDpDpidr, c.abortClear).ack, kAckOk);  // ABORT
    // The access refused before the ABORT goes through again, so nothing but the flag was blocking
    // it.
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckOk);
}

INSTANTIATE_TEST_SUITE_P(Flags, StickyFlags,
                         ::testing::Values(StickyCase{"StickyErr", kStickyErr, kAbortStkErrClr},
                                           StickyCase{"StickyCmp", kStickyCmp, kAbortStkCmpClr},
                                           StickyCase{"StickyOrun", kStickyOrun, kAbortOrunErrClr},
                                           StickyCase{"WdataErr", kWdataErr, kAbortWdErrClr}),
                         [](const ::testing::TestParamInfo<StickyCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SwDpTest, BusErrorSetsStickyErrAndTheNextApAccessFaults) {
    PowerUp();
    T(kApWrite(kMemApCsw), 0x23000002);
    T(kApWrite(kMemApTar), 0x30000000);            // unmapped
    EXPECT_EQ(T(kApRead(kMemApDrw)).ack, kAckOk);  // posted: the error shows later
    // The failed read has set the sticky error and left read-OK clear.
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).data & (kStickyErr | kReadOk), kStickyErr);
    EXPECT_EQ(T(kApRead(kMemApDrw)).ack, kAckFault);
    EXPECT_EQ(T(kDpRead(kDpRdbuff)).ack, kAckFault) << "the failed read's data is never delivered";
}

TEST_F(SwDpTest, ApAccessBeforePowerUpFails) {
    // The acknowledge is not checked; the failure is looked for in CTRL/STAT, which can be read
    // before power-up.
    T(kApRead(kMemApCsw));
    EXPECT_NE(T(kDpRead(kDpCtrlStat)).data & kStickyErr, 0u);
}

TEST_F(SwDpTest, InjectedFaultsHitTheChosenTransfers) {
    PowerUp();
    // The first number is the matching transfer at which the rule starts, the second how many it
    // hits. So the second and third AP reads get WAIT, and the write in between is not counted.
    // The next rule hits the first RDBUFF read.
    port.Faults().Add(FaultRule{FaultKind::Wait, 2, 2, true, true, std::nullopt});
    port.Faults().Add(FaultRule{FaultKind::NoAck, 1, 1, false, true, kDpRdbuff});
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckOk);
    EXPECT_EQ(T(kApWrite(kMemApTar), 0).ack, kAckOk);  // writes do not match the rule
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckWait);
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckWait);
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckOk);
    EXPECT_EQ(T(kDpRead(kDpRdbuff)).ack, kAckNone);
    EXPECT_EQ(T(kDpRead(kDpRdbuff)).ack, kAckOk);
}

TEST_F(SwDpTest, PersistentWaitAndInjectedFault) {
    PowerUp();
    // A count of 0 means the WAIT has no end of its own. The rule is limited to AP transfers, so
    // the DP still answers and the debugger can send the abort.
    port.Faults().Add(FaultRule{FaultKind::Wait, 1, 0, true, std::nullopt, std::nullopt});
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckWait);
    }
    EXPECT_EQ(T(kDpRead(kDpCtrlStat)).ack, kAckOk);
    EXPECT_EQ(T(kDpDpidr, kAbortStkErrClr).ack, kAckOk);  // sticky clears do not end it
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckWait);
    // DAPABORT is what ends the stuck access; clearing sticky flags above did not.
    EXPECT_EQ(T(kDpDpidr, kAbortDapAbort).ack, kAckOk);
    EXPECT_EQ(T(kApRead(kMemApCsw)).ack, kAckOk);
    port.Faults().Clear();
    // With no AP, direction or address given, the rule matches the next transfer of whatever kind,
    // even the DPIDR read that sticky flags do not block.
    port.Faults().Add(FaultRule{FaultKind::Fault, 1, 1, std::nullopt, std::nullopt, std::nullopt});
    EXPECT_EQ(T(kDpRead(kDpDpidr)).ack, kAckFault);
    EXPECT_NE(T(kDpRead(kDpCtrlStat)).data & kStickyErr, 0u);
}

TEST_F(SwDpTest, WriteDataErrorDropsTheWriteAndSetsWdataErr) {
    PowerUp();
    port.Faults().Add(FaultRule{FaultKind::WdataErr, 1, 1, true, false, std::nullopt});
    // The write is acknowledged as if it had worked; the loss shows later in CTRL/STAT. TAR still
    // reads 0 afterwards, so the data was dropped.
    EXPECT_EQ(T(kApWrite(kMemApTar), 0x20000040).ack, kAckOk);
    EXPECT_NE(T(kDpRead(kDpCtrlStat)).data & kWdataErr, 0u);
    T(kDpDpidr, kAbortWdErrClr);
    T(kApRead(kMemApTar));
    EXPECT_EQ(T(kDpRead(kDpRdbuff)).data, 0u);
}

}  // namespace
}  // namespace qz::sim
