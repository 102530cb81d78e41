// Opening and closing a probe: the exact greeting and farewell packets, and the refusals.
#include "probe/probe_session.h"
#include "tests/support/probe_test_support.h"

#include <memory>

namespace qz::probe::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// A HID output report: report id 0, the request, zero padding to 65 bytes.
Bytes HidReport(Bytes request) {
    // One byte for the report id and 64 for the request, so a request must not exceed 64 bytes.
    // The request 00 01 becomes 00 00 01 and 62 zeros.
    Bytes report(65, 0);
    std::copy(request.begin(), request.end(), report.begin() + 1);
    return report;
}

// Four information queries (command 0x00), then command 0x01 switching the connect indicator on.
// The tests compare whole lists, so the order counts too.
const std::vector<Bytes> kGreeting = {
    {0x00, 0x01}, {0x00, 0x02}, {0x00, 0xFF}, {0x00, 0xFE}, {0x01, 0x00, 0x01}};

class OpenCloseTest : public ProbeLibraryTest {};

TEST_F(OpenCloseTest, OpenSendsTheGreetingInWholeHidReports) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1")}));
    OpenProbe("H1");
    std::vector<Bytes> expected;
    for (const Bytes& r : kGreeting)
        expected.push_back(HidReport(r));
    EXPECT_EQ(sim.Writes("H1"), expected);
    EXPECT_EQ(HIDDev_GetUSBType(), 0);
    // Asks the simulated firmware directly, which shows that the last greeting request took effect
    // and was not merely sent.
    const bool indicatorOn = sim.Sim().WithBus(
        [](qz::sim::UsbBus& bus) { return bus.FindBySerial("H1")->Firmware().ConnectIndicator(); });
    EXPECT_TRUE(indicatorOn);
}

TEST_F(OpenCloseTest, OpenSendsTheGreetingAsExactLengthBulkPackets) {
    SimFixture sim(ScenarioOf({Probe("bulk", "B1")}));
    OpenProbe("B1");
    // A bulk packet carries its own length, so there is neither a report id nor padding: the first
    // query stays two bytes long.
    EXPECT_EQ(sim.Writes("B1"), kGreeting);
    EXPECT_EQ(HIDDev_GetUSBType(), 1);
}

TEST_F(OpenCloseTest, CloseOnHidSendsDisconnectThenIndicatorOffInOnePacketAndReleasesTheHandle) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1")}));
    OpenProbe("H1");
    sim.ClearTrace();
    EXPECT_EQ(HIDDev_Close(), 0u);
    // 0x7F wraps several commands in one packet: a count of 2, then disconnect (0x03), then the
    // connect indicator off (0x01 0x00 0x00).
    EXPECT_EQ(sim.Writes("H1"), (std::vector<Bytes>{HidReport({0x7F, 0x02, 0x03, 0x01, 0x00, 0x00})}));
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
}

TEST_F(OpenCloseTest, CloseOnBulkSendsNothingAndReleasesTheHandle) {
    SimFixture sim(ScenarioOf({Probe("bulk", "B1")}));
    OpenProbe("B1");
    sim.ClearTrace();
    EXPECT_EQ(HIDDev_Close(), 0u);
    // Unlike HID, bulk has no farewell packet; the trace was cleared after the greeting, so it
    // must stay empty.
    EXPECT_TRUE(sim.Writes().empty());
    EXPECT_EQ(sim.OpenHandleCount(), 0u);
    RawExchange raw;
    EXPECT_EQ(raw.Run(VendorRequest(0xD6)), 1u) << "no open probe after close";
}

TEST_F(OpenCloseTest, AFailedClaimGives0x600AndSaysSo) {
    SimFixture sim(ScenarioOf({Probe("bulk", "B1", R"("faults": {"claimFails": true})")}));
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    ::testing::internal::CaptureStdout();
    // Kept in a variable and checked after the capture ends, so that a failed expectation is not
    // printed into the captured text.
    const uint32_t result = HIDDev_Open();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "can't claim interface\r\n");
    EXPECT_EQ(result, 0x600u);
    // The interface is claimed before the greeting, so a failed claim leaves the probe without any
    // traffic.
    EXPECT_TRUE(sim.Writes().empty());
}

TEST_F(OpenCloseTest, AHidProbeThatCannotBeOpenedGives0x600) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1", R"("faults": {"openFails": true})")}));
    SerialBuffers buffers;
    // A HID probe is still listed although it cannot be opened, so the failure shows only at the
    // open below. A bulk probe with the same fault drops out of the list.
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(HIDDev_Open(), 0x600u);
    RawExchange raw;
    // The failed open leaves no probe open, so a raw exchange answers 1, the same as after a
    // close.
    EXPECT_EQ(raw.Run(VendorRequest(0xD6)), 1u);
}

TEST_F(OpenCloseTest, ABulkProbeThatCannotBeOpenedIsNotListed) {
    // Its serial is read through an open, so the scan already skips it.
    SimFixture sim(
        ScenarioOf({Probe("bulk", "B1", R"("faults": {"openFails": true})"), Probe("bulk", "B2")}));
    SerialBuffers buffers;
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(buffers.Text(10), "B2");
}

// Report lengths in bytes as the device declares them, report id included, so 65 means 64 bytes of
// request. The result is what the open must return.
struct ReportLengthCase {
    int in;
    int out;
    int feature;
    uint32_t result;
};

class ReportLengthTest : public ProbeLibraryTest, public ::testing::WithParamInterface<ReportLengthCase> {};

TEST_P(ReportLengthTest, UnusableReportLengthsAreRefusedAtOpen) {
    const ReportLengthCase& c = GetParam();
    const std::string lengths = R"("reportLengths": {"in": )" + std::to_string(c.in) + R"(, "out": )" +
                                std::to_string(c.out) + R"(, "feature": )" + std::to_string(c.feature) + "}";
    SimFixture sim(ScenarioOf({Probe("hid", "H1", lengths)}));
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(HIDDev_Open(), c.result);
    // A refusal must come before the greeting and must close the handle that was opened to read
    // the lengths.
    if (c.result != 0) {
        EXPECT_TRUE(sim.Writes().empty());
        EXPECT_EQ(sim.OpenHandleCount(), 0u);
    }
}

// The first two rows are accepted, with 513 as the longest length and a feature report that may be
// absent. Each later row is refused: all lengths zero, an input of 3, an output of 9, an input of
// 514 just past the longest, and two far larger values.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReportLengthTest,
    ::testing::Values(ReportLengthCase{65, 65, 0, 0}, ReportLengthCase{513, 513, 513, 0},
                      ReportLengthCase{0, 0, 0, 0x600}, ReportLengthCase{3, 65, 0, 0x600},
                      ReportLengthCase{65, 9, 0, 0x600}, ReportLengthCase{514, 65, 0, 0x600},
                      ReportLengthCase{65, 65535, 0, 0x600}, ReportLengthCase{65, 65, 60000, 0x600}));

TEST_F(OpenCloseTest, ProductWritesNoMoreThanTheCallersLength) {
    for (const char* transport : {"hid", "bulk"}) {
        SimFixture sim(
            ScenarioOf({Probe(transport, "P1", {}, transport == std::string("hid") ? "0xF002" : "0x0698")}));
        OpenProbe("P1");
        const uint16_t pid = transport == std::string("hid") ? 0xF002 : 0x0698;
        // Covers no room, room for half the product id, an exact fit and more room than needed.
        for (int32_t length : {0, 1, 2, 5}) {
            // One byte longer than the largest length passed, and filled with a marker, so that a
            // write past the limit shows.
            char out[6] = {'x', 'x', 'x', 'x', 'x', 'x'};
            EXPECT_EQ(HIDDev_Product(7, out, length), 0u);
            // The product id takes two bytes, low byte first: 0xF002 gives 02 F0. With length 1
            // only 02 is written, and with length 5 the last three bytes stay untouched.
            const int written = std::min(length, 2);
            if (written > 0) {
                EXPECT_EQ(static_cast<uint8_t>(out[0]), pid & 0xFF) << transport;
            }
            if (written > 1) {
                EXPECT_EQ(static_cast<uint8_t>(out[1]), pid >> 8) << transport;
            }
            for (int i = written; i < 6; ++i)
                EXPECT_EQ(out[i], 'x') << transport << " length " << length;
        }
        HIDDev_Close();
    }
}

// The fault holds back the reply to the second information query for 50 reads, more than the open
// waits for. It then gives up with 0x300 and sends none of the remaining greeting.
TEST_F(OpenCloseTest, AGreetingWithoutReplyEndsTheOpenWith0x300) {
    SimFixture sim(ScenarioOf(
        {Probe("bulk", "B1", R"("faults": {"replyDelays": [{"command": 0, "nth": 2, "emptyReads": 50}]})")}));
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(HIDDev_Open(), 0x300u);
    EXPECT_EQ(sim.Writes("B1"), (std::vector<Bytes>{{0x00, 0x01}, {0x00, 0x02}}));
}

// A probe that restarts (leaves the bus and returns with its serial) is a new device; so is
// every device once the bus connection was made again after a stall. Opening it again finds it.
TEST_F(OpenCloseTest, AProbeThatRestartedIsFoundAndOpenedAgain) {
    for (const char* transport : {"hid", "bulk"}) {
        SCOPED_TRACE(transport);
        // Leaving after 5 requests lets the whole greeting through, so the open succeeds and the
        // first vendor request meets the departure.
        const std::string restart =
            std::string(R"("faults": {"leaveBus": {"afterRequests": 5, "returnAs": )") +
            R"({"transport": ")" + transport + R"(", "serial": "P1"}}})";
        SimFixture sim(ScenarioOf({Probe(transport, "P1", restart)}));
        OpenProbe("P1");
        RawExchange raw;
        EXPECT_NE(raw.Run(VendorRequest(0xD2)), 0u) << "the probe left the bus on this request";
        // Opens straight away, without a new listing or selection: the open itself has to find the
        // device that came back under the serial P1.
        ASSERT_EQ(HIDDev_Open(), 0u);
        EXPECT_EQ(raw.Run(VendorRequest(0xD2)), 0u);
        EXPECT_EQ(HIDDev_Close(), 0u);
    }
}

TEST_F(OpenCloseTest, AProbeIsOpenedAgainOverANewBusConnection) {
    // Held by pointer so that the test can end the first simulated bus at a chosen point and start
    // a second one.
    auto first = std::make_unique<SimFixture>(ScenarioOf({Probe("bulk", "B1")}));
    OpenProbe("B1");
    // The bus goes away while the probe is still open, with no close in between. The select and
    // open below must therefore cope with a handle that belongs to the old connection.
    first.reset();
    SimFixture second(ScenarioOf({Probe("bulk", "B1")}));
    ASSERT_EQ(HIDDev_SelectIndex("B1"), 0u);
    ASSERT_EQ(HIDDev_Open(), 0u);
    RawExchange raw;
    EXPECT_EQ(raw.Run(VendorRequest(0xD2)), 0u);
}

}  // namespace
}  // namespace qz::probe::testing
