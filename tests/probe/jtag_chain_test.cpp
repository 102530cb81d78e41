/*
 * Exercises the JTAG chain scan, the IR and DR scans that rest on its result, and the queue that
 * holds scans back until a flush. A test calls Use first, which builds a simulated chain and
 * connects it, the fake probe and the recording exchange to the session. ScanJtagChain then fills
 * ids, count and the layout in session.Link(), which the later IR and DR scans need. The recorded
 * requests let a test compare the bytes sent, not just the results. The whole suite runs once as
 * HID and once as bulk.
 */
#include "probe/jtag_chain.h"

#include <gtest/gtest.h>

#include "fake_probe.h"
#include "probe/dap_result.h"
#include "probe/link_config.h"

namespace qz::probe {
namespace {

using test::Bytes;
using test::FakeProbe;
using test::RecordingExchange;
using test::TapChain;
using test::TapDevice;

class JtagChainTest : public ::testing::TestWithParam<bool> {
protected:
    // Has to run before any scan, because session.exchange and the JTAG wire are set only here.
    void Use(std::vector<TapDevice> devices) {
        chain = std::make_unique<TapChain>(std::move(devices));
        // The probe gets a plain pointer; the fixture keeps ownership of the chain, so a second
        // Use would have to replace both.
        probe.chain = chain.get();
        session.exchange = &exchange;
        session.Link().wire = Wire::Jtag;
    }
    // Declared before probe, which is constructed from it. The parameter is true for bulk.
    RecordingExchange exchange{GetParam()};
    FakeProbe probe{exchange};
    std::unique_ptr<TapChain> chain;
    DebugSession session;
    uint32_t ids[256] = {};
    // Starts at -1 so that a count of 0 after a scan proves the scan wrote it.
    int count = -1;
};

TEST_P(JtagChainTest, OneArmDebugPortGivesItsIdcodeAndIrLength) {
    Use({{4, 0x4BA00477}});
    ASSERT_EQ(IdentifyTarget(session, ids, count), 0u);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ids[0], 0x4BA00477u);
    const LinkRecord& link = session.Link();
    EXPECT_EQ(link.deviceCount, 1);
    EXPECT_EQ(link.irLengths[0], 4);
    EXPECT_EQ(link.irBitsBefore[0], 0);
    EXPECT_EQ(link.irBitsAfter[0], 0);
    // The scan ends by telling the probe the layout: command 0x15, the number of devices, then one
    // IR length for each.
    EXPECT_EQ(exchange.requests.back(), (Bytes{0x15, 1, 4}));
}

TEST_P(JtagChainTest, TwoDevicesGiveTheirLayout) {
    Use({{4, 0x4BA00477}, {5, 0x06413041}});
    ASSERT_EQ(ScanJtagChain(session, ids, count), 0u);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(ids[0], 0x4BA00477u);
    EXPECT_EQ(ids[1], 0x06413041u);
    const LinkRecord& link = session.Link();
    // A device's bits before it are the IR lengths of the lower indices, its bits after it those
    // of the higher ones. With lengths 4 and 5, device 0 has 0 before and 5 after, device 1 has 4
    // before and 0 after.
    EXPECT_EQ(link.irBitsBefore[0], 0);
    EXPECT_EQ(link.irBitsAfter[0], 5);
    EXPECT_EQ(link.irBitsBefore[1], 4);
    EXPECT_EQ(link.irBitsAfter[1], 0);
    EXPECT_EQ(exchange.requests.back(), (Bytes{0x15, 2, 4, 5}));
    uint32_t idcodes[10] = {};
    uint8_t lengths[10] = {};
    EXPECT_EQ(GetJtagDeviceInfo(session, idcodes, lengths), 2);
    EXPECT_EQ(lengths[1], 5);
}

// An IDCODE starts with a 1 bit, while a device without one shifts out a single 0 from its bypass
// register. The scan must move on by one bit there, not 32, or the two IDCODEs behind it would be
// read out of place.
TEST_P(JtagChainTest, BypassOnlyDeviceTakesOneBitAndLaterIdcodesStayInPlace) {
    Use({{3, 0}, {4, 0x4BA00477}, {6, 0x12345679}});
    ASSERT_EQ(ScanJtagChain(session, ids, count), 0u);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(ids[0], 0u);
    EXPECT_EQ(ids[1], 0x4BA00477u);
    EXPECT_EQ(ids[2], 0x12345679u);
    EXPECT_EQ(session.Link().irLengths[2], 6);
    // The two devices behind device 0 have IR lengths 4 and 6.
    EXPECT_EQ(session.Link().irBitsAfter[0], 10);
}

TEST_P(JtagChainTest, MoreThanEightDevicesFailWith100) {
    Use(std::vector<TapDevice>(9, TapDevice{2, 0x10000001}));
    EXPECT_EQ(ScanJtagChain(session, ids, count), 0x100u);
}

TEST_P(JtagChainTest, EmptyChainKeepsCountZero) {
    Use({});
    probe.chain = nullptr;  // TDO stuck at 0
    EXPECT_EQ(ScanJtagChain(session, ids, count), 0u);
    EXPECT_EQ(count, 0);
}

TEST_P(JtagChainTest, IrAndDrScansReachTheSelectedDevice) {
    Use({{4, 0x4BA00477}, {5, 0x06413041}});
    ASSERT_EQ(ScanJtagChain(session, ids, count), 0u);
    for (uint8_t selected : {0, 1}) {
        session.Link().selectedDevice = selected;
        ASSERT_TRUE(IrScan(session, 0x0A));
        EXPECT_EQ(chain->instruction[selected], 0x0Au);
        // BYPASS is all ones at the device's own IR length: 0x1F for the 5-bit device, 0xF for the
        // 4-bit one.
        EXPECT_EQ(chain->instruction[1 - selected], selected ? 0xFu : 0x1Fu);  // the other in BYPASS
        uint8_t tdo[5] = {};
        // Least significant byte first, so the 32 bits are 0x12345678; the fifth byte lies beyond
        // the scan.
        const uint8_t tdi[5] = {0x78, 0x56, 0x34, 0x12, 0};
        ASSERT_TRUE(DrScan(session, BitBuffer(tdi, 32), tdo, nullptr, true));
        EXPECT_EQ(chain->dataRegister[selected], 0x12345678u);
        // The same scan again returns what the first one left in the register, which checks the
        // capture path as well as the shift.
        ASSERT_TRUE(DrScan(session, BitBuffer(tdi, 32), tdo, nullptr, true));
        EXPECT_EQ(tdo[0] | tdo[1] << 8 | tdo[2] << 16 | static_cast<uint32_t>(tdo[3]) << 24, 0x12345678u)
            << "every bit captured, the last one included";
    }
}

TEST_P(JtagChainTest, WideDataFieldsAreSplitIntoSequences) {
    Use({{4, 0x4BA00477}});
    ASSERT_EQ(ScanJtagChain(session, ids, count), 0u);
    exchange.requests.clear();
    // 100 bits need 13 bytes, with four bits of the last one unused. The pattern differs in each
    // byte, so a swapped or repeated piece would show.
    Bytes tdi(13);
    for (size_t i = 0; i < tdi.size(); ++i)
        tdi[i] = static_cast<uint8_t>(37 * i + 1);
    Bytes tdo(13);
    ASSERT_TRUE(DrScan(session, BitBuffer(tdi, 100), tdo, nullptr, true));
    // The 32-bit register hands back its old value, then the first 68 bits shifted in.
    const BitBuffer in(tdi, 100);
    const BitBuffer out(tdo, 100);
    for (size_t i = 32; i < 100; ++i) {
        ASSERT_EQ(out.At(i), in.At(i - 32)) << i;
    }
    for (const auto& r : exchange.requests) {
        // The request size limit is 508 bytes on bulk and 64 on HID, so the 100-bit field may be
        // cut differently on each.
        EXPECT_LE(r.size(), GetParam() ? 508u : 64u);
    }
}

// No chain scan has run, so there are no IR lengths to place the instruction with.
TEST_P(JtagChainTest, IrScanWithoutLayoutSendsNothing) {
    Use({{4, 0x4BA00477}});
    EXPECT_FALSE(IrScan(session, 0x0A));
    EXPECT_TRUE(exchange.requests.empty());
}

TEST_P(JtagChainTest, QueuedScansFlushInOneExchangeWithThePartLayout) {
    Use({{5, 0x10000913}});
    ASSERT_EQ(ScanJtagChain(session, ids, count), 0u);
    ASSERT_TRUE(IrScan(session, 0x11));
    exchange.requests.clear();
    JtagQueue queue;
    // 41 bits are five whole bytes and one more bit, so the last bit travels apart from the rest,
    // in the sequence that leaves Shift-DR.
    const uint8_t tdi[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x01};
    ASSERT_TRUE(DrScan(session, BitBuffer(tdi, 41), {}, &queue));
    ASSERT_TRUE(IdleRun(session, 0, &queue));
    EXPECT_TRUE(exchange.requests.empty());
    ASSERT_TRUE(FlushJtagQueue(session, queue));
    // In the expected bytes, 0x14 is followed by 6 sequences. A header holds the cycle count in
    // its low six bits, 0x40 for TMS high and 0x80 for capture: 0xA8 is 40 captured cycles, 0x42
    // two cycles with TMS high, and 0x00 stands for 64 cycles.
    ASSERT_EQ(exchange.requests.size(), 1u);
    // Shift-DR entry, 40 captured bits, the exit pair with the last bit, Update, 64 idle cycles.
    const Bytes expected{0x14, 6,    0x41, 0x01, 0x02, 0x03, 0xA8, 0x11, 0x22, 0x33, 0x44, 0x55, 0x42,
                         0x03, 0x01, 0x01, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(exchange.requests[0], expected);
    // 40 captured bits make 5 bytes; the exit pair's header has no capture flag.
    EXPECT_EQ(queue.captured.size(), 5u);
    EXPECT_FALSE(FlushJtagQueue(session, queue));
}

INSTANTIATE_TEST_SUITE_P(HidAndBulk, JtagChainTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bulk" : "Hid"; });

}  // namespace
}  // namespace qz::probe
