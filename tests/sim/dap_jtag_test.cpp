/*
 * Exercises the JTAG side of the probe firmware: raw TCK sequences, the chain layout command,
 * IDCODE reads, and DP and AP transfers through a scan chain. Raw sequences work on the chain
 * directly, while transfers also need the layout from command 0x15, because the firmware has to
 * know how many IR bits lie on either side of the addressed device. The usual order is therefore
 * connect with port 2, reset the TAP to Run-Test/Idle, configure the IR lengths, then transfer.
 * Device 0 is the one nearest TDO, so its bits arrive first in every scan.
 */
#include <gtest/gtest.h>

#include "sim/firmware/dap_commands.h"
#include "tests/sim/dap_fixture.h"

namespace qz::sim {
namespace {

using test::Bytes;
using test::Cat;
using test::DapFixture;
using test::Le;
using test::SmallChip;

TargetConfig TwoDeviceChain() {
    TargetConfig c = SmallChip(LinkState::Jtag);
    c.chain = {ChainDeviceConfig{.armDp = true}, ChainDeviceConfig{.irLength = 5, .idcode = 0x1000563D}};
    return c;
}

// Two sequences, each an info byte and its TDI data. In the info byte bit 6 is TMS, bit 7 asks for
// TDO capture and the low six bits count clocks, 0 meaning 64. 0x46 is six clocks with TMS high,
// enough to reach Test-Logic-Reset from any state; 0x01 is one clock with TMS low.
const Bytes kTapResetToIdle = {0x14, 0x02, 0x46, 0xFF, 0x01, 0xFF};

struct ChainCase {
    const char* name;
    std::vector<ChainDeviceConfig> devices;
    Bytes irCapture;  // 8 bytes
    int bypassBits;   // devices in the chain
    Bytes idcodes;    // 8 bytes
};

class ChainScan : public ::testing::TestWithParam<ChainCase> {};

// The chain scan a host makes: IR capture with every device put in BYPASS, the bypass count
// (128 zeros, then ones), then the IDCODEs after a reset.
TEST_P(ChainScan, SeesIrCapturesBypassBitsAndIdcodes) {
    const ChainCase& c = GetParam();
    TargetConfig chip = SmallChip(LinkState::Jtag);
    chip.chain = c.devices;
    DapFixture f(chip);
    EXPECT_EQ(f.Send({0x02, 0x02}), (Bytes{0x02, 0x02}));
    EXPECT_EQ(f.Send(kTapResetToIdle), (Bytes{0x14, 0x00}));
    // From Run-Test/Idle, two clocks with TMS high and two low lead to Shift-IR. 0x80 then shifts
    // and captures 64 bits of ones, which is BYPASS in every device, and the last two sequences
    // pass through Update-IR back to idle.
    const Bytes irCapture =
        Cat({0x14, 0x05, 0x42, 0xFF, 0x02, 0xFF, 0x80}, Bytes(8, 0xFF), {0x42, 0xFF, 0x01, 0xFF});
    EXPECT_EQ(f.Send(irCapture), Cat({0x14, 0x00}, c.irCapture));

    const Bytes count = Cat({0x14, 0x06, 0x41, 0xFF, 0x02, 0xFF}, {0x80}, Bytes(8, 0x00), {0x80},
                            Bytes(8, 0x00), {0x80}, Bytes(8, 0xFF), {0x80}, Bytes(8, 0xFF));
    Bytes captured(32, 0);
    // Each device in BYPASS delays the data by one bit, so the ones sent after 128 zeros show up
    // at bit 128 plus the device count. With two devices that is bit 130, making byte 16 equal
    // 0xFC.
    for (int bit = 128 + c.bypassBits; bit < 256; ++bit) {
        captured[bit / 8] |= static_cast<uint8_t>(1u << (bit % 8));
    }
    EXPECT_EQ(f.Send(count), Cat({0x14, 0x00}, captured));

    // The count scan ended in Shift-DR. The reset leaves that state and also replaces BYPASS with
    // IDCODE in the devices that have one.
    f.Send(kTapResetToIdle);
    const Bytes idcodes = {0x14, 0x03, 0x41, 0xFF, 0x02, 0xFF, 0x80, 0xFF,
                           0xFF, 0x00, 0xFF, 0xFF, 0xFF, 0x00, 0xFF};
    EXPECT_EQ(f.Send(idcodes), Cat({0x14, 0x00}, c.idcodes));
}

// An IR captures a one in its lowest bit and zeros above. Lengths 4 and 5 give 1000 10000 in
// arrival order, then the ones sent in: 0x11, 0xFE. For the bypass-only device the single zero bit
// shifts 0x4BA00477 left by one to 0x974008EE, which arrives as EE 08 40 97.
INSTANTIATE_TEST_SUITE_P(
    Chains, ChainScan,
    ::testing::Values(ChainCase{"OneArmDp",
                                {ChainDeviceConfig{.armDp = true}},
                                {0xF1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                1,
                                // IDCODE, then the TDI bits shifted through the 32-bit IDCODE register
                                {0x77, 0x04, 0xA0, 0x4B, 0xFF, 0xFF, 0x00, 0xFF}},
                      ChainCase{"ArmDpAndIr5Device",
                                {ChainDeviceConfig{.armDp = true},
                                 ChainDeviceConfig{.irLength = 5, .idcode = 0x1000563D}},
                                {0x11, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                2,
                                {0x77, 0x04, 0xA0, 0x4B, 0x3D, 0x56, 0x00, 0x10}},
                      ChainCase{"BypassOnlyFirst",
                                {ChainDeviceConfig{.irLength = 3}, ChainDeviceConfig{.armDp = true}},
                                {0x89, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                                2,
                                // one bypass bit (0), the IDCODE, then the TDI bits
                                {0xEE, 0x08, 0x40, 0x97, 0xFE, 0xFF, 0x01, 0xFE}}),
    [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

TEST(DapJtagSequenceTest, TruncatedOrOversizedSequencesAreRefusedWithoutClocks) {
    DapFixture f(TwoDeviceChain());
    f.Send({0x02, 0x02});
    EXPECT_EQ(f.Send({0x14, 0x02, 0x46, 0xFF, 0x01}), (Bytes{0x14, 0xFF}));
    Bytes big = {0x14, 0x08};
    for (int i = 0; i < 8; ++i) {
        big.push_back(0x80);
        big.insert(big.end(), 8, 0xFF);
    }
    // The eight sequences would each clock 64 times with TMS low and so leave Test-Logic-Reset.
    // The state check below shows that none of them ran.
    EXPECT_EQ(f.Send(big), (Bytes{0x14, 0xFF}));  // 64 TDO bytes do not fit a 64-byte reply
    EXPECT_EQ(f.Target().Chain().State(), TapState::TestLogicReset);
}

TEST(DapJtagConfigureTest, LayoutAndIdcodePerDevice) {
    DapFixture f(TwoDeviceChain());
    f.Send({0x02, 0x02});
    f.Send(kTapResetToIdle);
    EXPECT_EQ(f.Send({0x15, 0x09, 4, 4, 4, 4, 4, 4, 4, 4, 4}), (Bytes{0x15, 0xFF}));
    EXPECT_EQ(f.Send({0x15, 0x03, 4, 5}), (Bytes{0x15, 0xFF}));  // ends before its third length
    EXPECT_EQ(f.Send({0x15, 0x00}), (Bytes{0x15, 0x00}));        // no device: nothing to address
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x02}), (Bytes{0x05, 0x00, 0x00}));
    EXPECT_EQ(f.Send({0x15, 0x02, 4, 5}), (Bytes{0x15, 0x00}));
    // Device 0's four IR bits come before device 1, and device 1's five come after device 0.
    EXPECT_EQ(f.Link().jtag.irBefore[1], 4);
    EXPECT_EQ(f.Link().jtag.irAfter[0], 5);
    EXPECT_EQ(f.Send({0x16, 0x01}), (Bytes{0x16, 0x00, 0x3D, 0x56, 0x00, 0x10}));
    EXPECT_EQ(f.Send({0x16, 0x00}), (Bytes{0x16, 0x00, 0x77, 0x04, 0xA0, 0x4B}));
    EXPECT_EQ(f.Send({0x16, 0x02}), (Bytes{0x16, 0xFF}));
}

TEST(DapJtagTransferTest, DebugPortAndMemoryThroughTheChain) {
    DapFixture f(TwoDeviceChain());
    f.Send({0x02, 0x02});
    f.Send(kTapResetToIdle);
    f.Send({0x15, 0x02, 4, 5});
    EXPECT_EQ(f.Send({0x05, 0x02, 0x01, 0x02}), (Bytes{0x05, 0x00, 0x00}));  // no device 2
    EXPECT_EQ(f.Send(Cat({0x05, 0x00, 0x02, 0x04}, Le(0x50000000), {0x06})),
              Cat({0x05, 0x02, 0x01}, Le(0xF0000000)));
    const Bytes writes = Cat({0x05, 0x00, 0x04, 0x08}, Le(0), {0x01}, Le(0x23000012), {0x05}, Le(0x20000040),
                             {0x0D}, Le(0xDEADBEEF));
    EXPECT_EQ(f.Send(writes), (Bytes{0x05, 0x04, 0x01}));
    const Bytes reads = Cat({0x05, 0x00, 0x04, 0x05}, Le(0x20000040), {0x0F, 0x02, 0x03});
    // The DP register read over JTAG gives 0x2BA01477, which differs from the 0x4BA00477 that the
    // TAP's IDCODE scan returns.
    EXPECT_EQ(f.Send(reads), Cat({0x05, 0x04, 0x01}, Le(0xDEADBEEF), Le(0x2BA01477), Le(0x23000052)));
    // JTAG-DP clears sticky flags written back as ones; ABORT takes DAPABORT only.
    f.Send(Cat({0x05, 0x00, 0x02, 0x05}, Le(0x30000000), {0x0F}));
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x06}), Cat({0x05, 0x01, 0x01}, Le(0xF0000000 | 0x20)));
    EXPECT_EQ(f.Send(Cat({0x08, 0x00}, Le(0x1E))), (Bytes{0x08, 0x00}));
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x06}), Cat({0x05, 0x01, 0x01}, Le(0xF0000020)));
    // 0x32 writes ones to the sticky flags, bits 1, 4 and 5. The 0x50000000 part keeps the power
    // requests, which the same write would otherwise drop.
    f.Send(Cat({0x05, 0x00, 0x01, 0x04}, Le(0x50000032)));
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x06}), Cat({0x05, 0x01, 0x01}, Le(0xF0000000)));
}

TEST(DapJtagTransferTest, WaitOnJtagIsRetried) {
    TargetConfig chip = TwoDeviceChain();
    chip.transferFaults = {FaultRule{FaultKind::Wait, 1, 2, false, std::nullopt, std::nullopt}};
    DapFixture f(chip);
    f.Send({0x02, 0x02});
    f.Send(kTapResetToIdle);
    f.Send({0x15, 0x02, 4, 5});
    // One retry allows two attempts per transfer. The first command uses up both injected WAITs
    // and reports 0x02, so the second command gets its answer.
    f.Send({0x04, 0, 1, 0, 0, 0});
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x02}), (Bytes{0x05, 0x00, 0x02}));
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x02}), Cat({0x05, 0x01, 0x01}, Le(0x2BA01477)));
}

TEST(DapJtagTransferTest, StuckTdoGivesNoAcknowledge) {
    TargetConfig chip = SmallChip(LinkState::Jtag);
    chip.tdoStuck = true;
    DapFixture f(chip);
    f.Send({0x02, 0x02});
    f.Send({0x15, 0x01, 4});
    // The acknowledge is itself shifted out on TDO, so a stuck line yields no valid one and the
    // transfer reports 0x07.
    EXPECT_EQ(f.Send({0x05, 0x00, 0x01, 0x02}), (Bytes{0x05, 0x00, 0x07}));
}

}  // namespace
}  // namespace qz::sim
