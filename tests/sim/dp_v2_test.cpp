// A DPv2 (the SW-DP of the Armv8-M parts): DPIDR whatever DPBANKSEL holds, DLCR, TARGETID and
// DLPIDR in the banks of register 0x4, and TARGETSEL on a multi-drop line.
#include <gtest/gtest.h>

#include "sim/dp/sw_dp.h"
#include "tests/sim/swd_line_reset.h"

namespace qz::sim {
namespace {

// Bits 15 to 12 hold the debug port version, 2 here.
constexpr uint32_t kDpidrV2 = 0x0BE12477;
constexpr uint32_t kTargetId = 0x0000D477;

constexpr uint8_t Read(uint8_t a) {
    return static_cast<uint8_t>(a | kRequestRead);
}

class DpV2Test : public ::testing::Test {
protected:
    DpV2Test() { LineReset(); }
    void LineReset() { testing::SwdLineReset(line); }
    SwdResponse T(uint8_t request, uint32_t data = 0) { return dp.Transfer(request, data); }
    // Leaves SELECT on `bank`, so a test that goes on to write register 0x4 afterwards writes to
    // that bank.
    uint32_t Bank4(uint32_t bank) {
        EXPECT_EQ(T(kDpSelect, bank).ack, kAckOk);
        const SwdResponse r = T(Read(kDpCtrlStat));
        EXPECT_EQ(r.ack, kAckOk);
        return r.data;
    }

    // `dp` refers to `port` and `line`, so both must be declared before it.
    DebugPort port{DpConfig{.dpidr = kDpidrV2, .targetId = kTargetId, .targetInstance = 3}};
    SwjMonitor line{LinkState::Swd};
    SwDp dp{port, line};
};

TEST_F(DpV2Test, BanksOfRegister4AndDpidrInEveryBank) {
    EXPECT_EQ(Bank4(kDpBankDlcr), kDlcrReset);
    EXPECT_EQ(Bank4(kDpBankTargetId), kTargetId);
    // The top four bits repeat the configured target instance, 3.
    EXPECT_EQ(Bank4(kDpBankDlpidr), 0x30000001u);
    EXPECT_EQ(Bank4(4), 0u);
    for (uint32_t bank = 0; bank < 4; ++bank) {
        T(kDpSelect, bank);
        EXPECT_EQ(T(Read(kDpDpidr)).data, kDpidrV2) << "bank " << bank;
    }
    T(kDpSelect, kDpBankDlcr);
    // Writes ones to every bit of DLCR; the check below expects only the turnaround field to
    // change from the reset value.
    T(kDpCtrlStat, 0xFFFFFFFF);
    EXPECT_EQ(Bank4(kDpBankDlcr), kDlcrReset | kDlcrTurnround);
    EXPECT_EQ(Bank4(kDpBankCtrlStat) & kCtrlStatWritable, 0u) << "a DLCR write leaves CTRL/STAT alone";
}

TEST_F(DpV2Test, DpV1HasNoBanksBeyondCtrlStat) {
    // A default port is version 1 and ignores the bank number, so the read returns CTRL/STAT,
    // which nothing has written and is still zero.
    DebugPort v1;
    SwDp dpV1(v1, line);
    dpV1.Transfer(kDpSelect, kDpBankTargetId);
    EXPECT_EQ(dpV1.Transfer(Read(kDpCtrlStat), 0).data, 0u);
}

TEST_F(DpV2Test, TargetSelectAfterLineResetKeepsOrDeselectsTheTarget) {
    struct Case {
        const char* name;
        uint32_t targetSel;
        bool selected;
    };
    // TARGETSEL carries the instance in its top four bits and the part below. The second case
    // changes only the instance and the third only the part, so each field is shown to count.
    const Case cases[] = {
        {"its TARGETID and instance", 0x30000000u | kTargetId, true},
        {"another instance", 0x20000000u | kTargetId, false},
        {"another part", 0x30000000u | 0x0001D477u, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LineReset();
        // A write to the RDBUFF address is TARGETSEL when it directly follows a line reset.
        EXPECT_EQ(T(kDpRdbuff, c.targetSel).ack, kAckNone) << "nobody drives the acknowledge of TARGETSEL";
        EXPECT_EQ(T(Read(kDpDpidr)).ack, c.selected ? kAckOk : kAckNone);
        EXPECT_EQ(T(Read(kDpDpidr)).ack, c.selected ? kAckOk : kAckNone) << "until the next line reset";
    }
    LineReset();
    EXPECT_EQ(T(Read(kDpDpidr)).data, kDpidrV2) << "a line reset without TARGETSEL selects every target";
    // The DPIDR read above has already used up the place after the line reset, so this mismatching
    // value must not deselect the target.
    EXPECT_EQ(T(kDpRdbuff, 0x20000000u | kTargetId).ack, kAckNone);
    EXPECT_EQ(T(Read(kDpDpidr)).ack, kAckOk)
        << "TARGETSEL counts only as the first packet after a line reset";
}

}  // namespace
}  // namespace qz::sim
