// The comparison with OpenOCD and pyOCD: a client's packet trace split at its phase markers, and
// the ceiling each figure is set against.
#include "bench/peer_report.h"
#include "bench/peer_clients.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace qz::bench {
namespace {

using sim::TraceDirection;
using sim::TraceRecord;

TraceRecord Out(std::vector<uint8_t> dap) {
    TraceRecord r;
    r.transport = sim::ProbeTransport::Hid;
    r.direction = TraceDirection::HostToProbe;
    dap.insert(dap.begin(), 0x00);  // the report id
    r.bytes = std::move(dap);
    return r;
}

TraceRecord In(std::vector<uint8_t> dap) {
    TraceRecord r;
    r.transport = sim::ProbeTransport::Hid;
    r.direction = TraceDirection::ProbeToHost;
    r.bytes = std::move(dap);
    return r;
}

TraceRecord EmptyRead() {
    TraceRecord r = In({});
    r.outcome = sim::ReadOutcome::Nothing;
    return r;
}

TraceRecord Marker(uint8_t phase) {
    return Out({kPeerMarkerCommand, phase});
}

TraceRecord MarkerReply(uint8_t phase) {
    return In({kPeerMarkerCommand, 0x00, phase});
}

// A DAP_Transfer request whose data starts with the marker's command byte: not a marker.
const TraceRecord kTransferWithMarkerByte = Out({0x05, 0x00, 0x01, 0x0D, kPeerMarkerCommand, 0x01, 0, 0});

TEST(PeerTraceSplit, EachPhaseGetsItsOwnPacketsAndTheMarkersNone) {
    const std::vector<TraceRecord> trace = {
        // connect
        Out({0x00, 0xFE}),
        In({0x00, 0x01, 0x04}),
        // marker 1, its reply after an empty read
        Marker(1),
        EmptyRead(),
        MarkerReply(1),
        // write
        kTransferWithMarkerByte,
        In({0x05, 0x01, 0x01}),
        Out({0x06, 0x00, 0x02, 0x00, 0x0D}),
        In({0x06, 0x02, 0x00, 0x01}),
        Marker(2),
        MarkerReply(2),
        // read
        Out({0x05, 0x00, 0x01, 0x0F}),
        In({0x05, 0x01, 0x01, 1, 2, 3, 4}),
        Marker(3),
        MarkerReply(3),
        // disconnect
        Out({0x03}),
        In({0x03, 0x00}),
    };
    PeerPhases phases;
    ASSERT_TRUE(SplitAtMarkers(trace, phases));
    EXPECT_EQ(phases.connect.size(), 2u);
    ASSERT_EQ(phases.write.size(), 4u);
    EXPECT_EQ(phases.write[0].bytes, kTransferWithMarkerByte.bytes);
    EXPECT_EQ(phases.read.size(), 2u);
    ASSERT_EQ(phases.disconnect.size(), 2u);
    EXPECT_EQ(phases.disconnect[0].bytes, Out({0x03}).bytes);
}

TEST(PeerTraceSplit, MissingOrDisorderedMarkersAreRefused) {
    const std::vector<std::vector<TraceRecord>> cases = {
        {},
        {Marker(1), MarkerReply(1), Marker(2), MarkerReply(2)},                             // no end marker
        {Marker(2), MarkerReply(2), Marker(1), MarkerReply(1), Marker(3), MarkerReply(3)},  // out of order
        {Marker(1), MarkerReply(1), Marker(3), MarkerReply(3)},                             // one skipped
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        PeerPhases phases;
        EXPECT_FALSE(SplitAtMarkers(cases[i], phases)) << "case " << i;
    }
}

// Full packets on HID full speed: the figures every client is set against. One exchange at a
// time takes two 1 ms frames; kept in flight, one frame, unless the wire is slower.
TEST(PeerCeiling, FullPacketsOneOrTwoFramesEachUnlessTheWireIsSlower) {
    sim::timing::SwdSettings fast;
    fast.clockHz = 10'000'000;
    fast.idleCycles = 5;
    const Ceiling write = SramCeiling(true, 64, fast, 4);
    const Ceiling read = SramCeiling(false, 64, fast, 4);
    EXPECT_NEAR(write.serial.requestsPerKb, 1171.0 / 64, 1e-9);  // 14 words a request
    EXPECT_NEAR(read.serial.requestsPerKb, 1093.0 / 64, 1e-9);   // 15 words a reply
    EXPECT_NEAR(write.serial.msPerKb, 2.0 * write.serial.requestsPerKb, 0.05);
    EXPECT_NEAR(read.serial.msPerKb, 2.0 * read.serial.requestsPerKb, 0.05);
    EXPECT_NEAR(write.inFlight.msPerKb, write.inFlight.requestsPerKb, 0.05);
    EXPECT_NEAR(read.inFlight.msPerKb, read.inFlight.requestsPerKb, 0.05);
    EXPECT_EQ(write.inFlight.maxInFlight, 4u);

    sim::timing::SwdSettings slow = fast;
    slow.clockHz = 500'000;
    // 256 words of 46 + 5 cycles at 500 kHz: 26.1 ms a KB, more than 18.3 frames.
    EXPECT_NEAR(SramCeiling(true, 64, slow, 4).inFlight.msPerKb, 256 * 51 * 2e-3, 0.05);
}

}  // namespace
}  // namespace qz::bench
