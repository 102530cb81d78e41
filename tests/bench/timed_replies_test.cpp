// The timed simulator of the bench: each reply readable when the link and wire model says it
// reaches the host, on a clock that moves only as the host waits.
#include "sim/timing/timed_replies.h"
#include "bench/in_flight_model.h"
#include "sim/testing/sim_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

namespace {

using namespace qz::sim;
using qz::sim::timing::kEmptyPollUs;
using qz::sim::timing::Link;
using qz::sim::timing::LinkKind;
using qz::sim::timing::ModelledReplyTiming;

// DAP_Transfer: one DP write (46 cycles at the default 1 MHz: 46 us on the wire).
const std::vector<uint8_t> kDpWrite{0x05, 0, 1, 0x08, 1, 2, 3, 4};
// DAP_TransferBlock of 14 words: 644 us on the wire at 1 MHz, more than a frame.
std::vector<uint8_t> BlockWrite() {
    std::vector<uint8_t> request{0x06, 0, 14, 0, 0x0C};
    request.resize(5 + 14 * 4, 0xA5);
    return request;
}

TraceRecord Record(TraceDirection direction, std::vector<uint8_t> bytes) {
    TraceRecord record;
    record.transport = ProbeTransport::Hid;
    record.direction = direction;
    record.outcome = ReadOutcome::Data;
    record.bytes = std::move(bytes);
    return record;
}

TEST(TimedRepliesTest, AClientEndsWhereTheBenchPricesItsTrace) {
    // W writes a request, R waits for the oldest reply: the pattern of requests in flight.
    struct Case {
        const char* name;
        std::string pattern;
        std::vector<uint8_t> request;
    };
    const std::vector<Case> cases = {
        {"one exchange at a time", "WRWRWR", kDpWrite},
        {"three in flight", "WWWRWRWRRR", kDpWrite},
        {"four in flight, the wire slower than the link", "WWWWRWRWRWRRRR", BlockWrite()},
    };
    for (const Case& c : cases) {
        ModelledReplyTiming timing(Link(LinkKind::HidFullSpeed));
        std::vector<TraceRecord> trace;
        std::deque<double> replies;
        for (const char step : c.pattern) {
            if (step == 'W') {
                replies.push_back(timing.ReplyReadableAt(c.request, 64));
                std::vector<uint8_t> report{0x00};  // the report id
                report.insert(report.end(), c.request.begin(), c.request.end());
                report.resize(65, 0);
                trace.push_back(Record(TraceDirection::HostToProbe, report));
            } else {
                ASSERT_TRUE(timing.AwaitReply(replies.front(), -1)) << c.name;
                replies.pop_front();
                trace.push_back(Record(TraceDirection::ProbeToHost, std::vector<uint8_t>(64, 0)));
            }
        }
        const auto priced = qz::bench::ModelInFlight(trace, Link(LinkKind::HidFullSpeed));
        ASSERT_TRUE(priced.has_value()) << c.name;
        EXPECT_NEAR(timing.NowUs(), priced->totalUs, 1e-6) << c.name;
    }
}

TEST(TimedRepliesTest, AReadSeesTheReplyOnlyOnceItArrivedAndTheClockMovesByTheWait) {
    ModelledReplyTiming timing(Link(LinkKind::HidFullSpeed));
    const double at = timing.ReplyReadableAt(kDpWrite, 64);
    // Out in frame 0, 46 us on the wire, back in the next IN frame.
    EXPECT_GT(at, 1000.0);
    EXPECT_LT(at, 2000.0);
    EXPECT_FALSE(timing.AwaitReply(at, 0));  // a poll: nothing yet
    EXPECT_DOUBLE_EQ(timing.NowUs(), kEmptyPollUs);
    EXPECT_FALSE(timing.AwaitReply(at, 1));  // 1 ms is not enough
    EXPECT_DOUBLE_EQ(timing.NowUs(), kEmptyPollUs + 1000.0);
    EXPECT_TRUE(timing.AwaitReply(at, 3000));
    EXPECT_DOUBLE_EQ(timing.NowUs(), at);
    EXPECT_TRUE(timing.AwaitReply(at, 0));  // already there: no time passes
    EXPECT_DOUBLE_EQ(timing.NowUs(), at);
    timing.AwaitNothing(10);
    EXPECT_DOUBLE_EQ(timing.NowUs(), at + 10'000.0);
    // A request written later leaves no earlier than the host's present time.
    EXPECT_GE(timing.ReplyReadableAt(kDpWrite, 64), timing.NowUs() + 1000.0);
}

// A client as OpenOCD's HID path runs one: after each request a read that does not wait (on bulk,
// libusb's 0, which waits for ever); once `queue` requests are outstanding a read that waits.
// Returns the most requests it had outstanding.
uint32_t PollingClientQueue(SimUsbDevice& device, int requests, uint32_t queue) {
    const std::vector<uint8_t> dapInfo{0x00, 0xFE};  // DAP_Info: packet count
    uint32_t outstanding = 0;
    uint32_t most = 0;
    auto read = [&](int32_t timeoutMs) {
        if (device.Read(64, timeoutMs).outcome == ReadOutcome::Data) {
            --outstanding;
        }
    };
    for (int i = 0; i < requests; ++i) {
        std::vector<uint8_t> packet = dapInfo;
        if (device.IsHid()) {
            packet.insert(packet.begin(), 0x00);
            packet.resize(65, 0);
        }
        uint32_t accepted = 0;
        EXPECT_EQ(device.Write(packet, accepted), qz::vusb::Status::Ok);
        most = std::max(most, ++outstanding);
        read(0);
        while (outstanding >= queue) {
            read(3000);
        }
    }
    while (outstanding > 0) {
        read(3000);
    }
    return most;
}

TEST(TimedRepliesTest, APollingClientKeepsItsQueueOnlyOnATimedProbe) {
    struct Case {
        const char* name;
        const char* transport;
        bool timed;
        bool pluggedInAfter;  // the probe arrives on the bus after the timing was turned on
        uint32_t most;
    };
    const std::vector<Case> cases = {
        {"answered at once, the poll finds every reply", "hid", false, false, 1},
        {"timed, the poll finds nothing and the client queues", "hid", true, false, 3},
        {"timed, a probe plugged in later too", "hid", true, true, 3},
        {"timed bulk: a read of 0 ms waits for its reply", "bulk", true, false, 1},
    };
    for (const Case& c : cases) {
        qz::sim::testing::SimFixture sim(std::string(R"({"probes": [{"transport": ")") + c.transport +
                                         R"(", "serial": "T1"}]})");
        const uint32_t most = sim.Sim().WithBus([&](UsbBus& bus) {
            if (c.timed) {
                bus.TimeReplies([](const SimUsbDevice& device) {
                    return std::make_unique<ModelledReplyTiming>(
                        Link(device.IsHid() ? LinkKind::HidFullSpeed : LinkKind::BulkFullSpeed));
                });
            }
            SimUsbDevice* device = bus.FindBySerial("T1");
            if (c.pluggedInAfter) {
                ProbeSpec spec = device->Spec();
                spec.serial = "T2";
                bus.RemoveProbe("T1");
                bus.AddProbe(spec);
                device = bus.FindBySerial("T2");
            }
            return PollingClientQueue(*device, 20, 3);
        });
        EXPECT_EQ(most, c.most) << c.name;
    }
}

}  // namespace
