// The ceilings of the per-operation blocks: full DAP_TransferBlock streams priced on each link,
// and the packet count they keep in flight, read from the probe's DAP_Info answer.
#include "bench/full_packet_ceiling.h"

#include <gtest/gtest.h>

#include <vector>

namespace qz::bench {
namespace {

using sim::ProbeTransport;
using sim::TraceDirection;
using sim::TraceRecord;

TraceRecord Record(ProbeTransport transport, TraceDirection direction, std::vector<uint8_t> bytes) {
    TraceRecord r;
    r.transport = transport;
    r.direction = direction;
    r.bytes = std::move(bytes);
    return r;
}

TEST(FullPacketCeiling, BulkFullSpeedAtTenMegahertzIsTheWiresInFlightAndTheSumOfBothSerially) {
    sim::timing::SwdSettings swd;
    swd.clockHz = 10'000'000;
    swd.idleCycles = 5;
    const double wireKbPerSecond = 4.0 * swd.clockHz / 51 / 1024;  // one word per 46 + 5 cycles
    const sim::timing::LinkSpec& link = sim::timing::Link(sim::timing::LinkKind::BulkFullSpeed);
    for (const bool write : {true, false}) {
        const CeilingShape shape{write, 512, ProbeTransport::Bulk, 4};
        const auto ceilings = CeilingsOn(shape, 64 * 1024, link, swd);
        ASSERT_TRUE(ceilings);
        EXPECT_EQ(ceilings->inFlight.maxInFlight, 4u);
        EXPECT_EQ(ceilings->serial.maxInFlight, 1u);
        const double inFlightKbPerSecond = 64 / (ceilings->inFlight.us * 1e-6);
        const double serialKbPerSecond = 64 / (ceilings->serial.us * 1e-6);
        // The link (8 slots of 1/19 ms a 512-byte packet) keeps ahead of the wire: the wire is the lower.
        EXPECT_NEAR(inFlightKbPerSecond, wireKbPerSecond, wireKbPerSecond * 0.02) << write;
        EXPECT_LT(serialKbPerSecond, 0.7 * inFlightKbPerSecond) << write;
    }
    // 512-byte packets do not fit HID reports.
    EXPECT_FALSE(CeilingsOn({true, 512, ProbeTransport::Bulk, 4}, 1024,
                            sim::timing::Link(sim::timing::LinkKind::HidFullSpeed), swd));
}

TEST(FullPacketCeiling, PacketCountIsTheProbesAnswerToItsDapInfoQuestion) {
    const auto hidAsk = Record(ProbeTransport::Hid, TraceDirection::HostToProbe, {0x00, 0x00, 0xFE});
    const auto bulkAsk = Record(ProbeTransport::Bulk, TraceDirection::HostToProbe, {0x00, 0xFE});
    const auto answer8 = Record(ProbeTransport::Hid, TraceDirection::ProbeToHost, {0x00, 0x01, 0x08});
    const auto sizeAsk = Record(ProbeTransport::Hid, TraceDirection::HostToProbe, {0x00, 0x00, 0xFF});
    const auto sizeAnswer =
        Record(ProbeTransport::Hid, TraceDirection::ProbeToHost, {0x00, 0x02, 0x40, 0x00});
    struct Case {
        const char* what;
        std::vector<TraceRecord> trace;
        uint32_t count;
    };
    const std::vector<Case> cases = {
        {"HID report", {sizeAsk, sizeAnswer, hidAsk, answer8}, 8},
        {"bulk packet",
         {bulkAsk, Record(ProbeTransport::Bulk, TraceDirection::ProbeToHost, {0x00, 0x01, 0x02})},
         2},
        {"never asked", {sizeAsk, sizeAnswer}, 4},
        {"the packet size's answer is not a count",
         {sizeAsk, Record(ProbeTransport::Hid, TraceDirection::ProbeToHost, {0x00, 0x01, 0x40})},
         4},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProbePacketCount(c.trace, 4), c.count) << c.what;
    }
}

}  // namespace
}  // namespace qz::bench
