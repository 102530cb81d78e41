/*
 * Checks how requests in flight are counted and priced, on packet traces built by hand. Out, In
 * and Note each make one trace record, and their order in a vector alone decides what overlaps.
 * The first test compares CountInFlight and the wire time of ModelInFlight with a table; the
 * second holds ModelInFlight against the serial model and then against the same packets reordered.
 */
#include "bench/in_flight_model.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace qz::sim;
using qz::bench::CountInFlight;
using qz::bench::ModelInFlight;

// Makes a full HID output report: the id byte, the command and zeros up to 65 bytes. The 8 bytes
// of kDpWrite are thus followed by 56 of padding.
TraceRecord Out(std::vector<uint8_t> dap) {
    TraceRecord record;
    record.transport = ProbeTransport::Hid;
    record.direction = TraceDirection::HostToProbe;
    dap.insert(dap.begin(), 0x00);  // report id
    dap.resize(65, 0);
    record.bytes = std::move(dap);
    return record;
}

// A reply carries 64 bytes with no report id in front. Any outcome other than Data leaves the
// bytes empty, as a read that brought nothing.
TraceRecord In(ReadOutcome outcome = ReadOutcome::Data) {
    TraceRecord record;
    record.transport = ProbeTransport::Hid;
    record.direction = TraceDirection::ProbeToHost;
    record.outcome = outcome;
    if (outcome == ReadOutcome::Data) {
        record.bytes.assign(64, 0);
    }
    return record;
}

TraceRecord Note() {
    TraceRecord record;
    record.direction = TraceDirection::Note;
    record.note = "page erased";
    return record;
}

const std::vector<uint8_t> kDpWrite{0x05, 0, 1, 0x08, 1, 2, 3, 4};
// DAP_ExecuteCommands with a block write of two words and a DP write: three transfers, one request.
const std::vector<uint8_t> kCommandList{0x7F, 2, 0x06, 0,    2, 0, 0x0C, 1, 2, 3, 4, 5,
                                        6,    7, 8,    0x05, 0, 1, 0x08, 1, 2, 3, 4};

struct Case {
    const char* name;
    std::vector<TraceRecord> trace;
    uint64_t requests;
    uint64_t replies;
    // Requests sent while an earlier one still waited for its reply: three in a row give 2, since
    // the first found nothing outstanding.
    uint64_t overlapped;
    uint32_t maxInFlight;
    // Cycles summed over the transfers at 46 each, so the command list with its three transfers
    // costs 138 although it is one request.
    uint64_t swdCycles;
};

TEST(InFlightModelTest, CountsWhatWasInFlightAndChargesEveryTransferOnTheWire) {
    const std::vector<Case> cases = {
        {"serial", {Out(kDpWrite), In(), Out(kDpWrite), In()}, 2, 2, 0, 1, 2 * 46},
        {"overlapped", {Out(kDpWrite), Out(kDpWrite), Out(kDpWrite), In(), In(), In()}, 3, 3, 2, 3, 3 * 46},
        {"a command list is one request with its inner transfers",
         {Out(kCommandList), In()},
         1,
         1,
         0,
         1,
         3 * 46},
        {"notes and empty polls are not replies",
         {Out(kDpWrite), Note(), In(ReadOutcome::Timeout), Out(kDpWrite), In(), In()},
         2,
         2,
         1,
         2,
         2 * 46},
    };
    for (const Case& c : cases) {
        const auto counts = CountInFlight(c.trace);
        EXPECT_EQ(counts.requests, c.requests) << c.name;
        EXPECT_EQ(counts.replies, c.replies) << c.name;
        EXPECT_EQ(counts.overlapped, c.overlapped) << c.name;
        EXPECT_EQ(counts.maxInFlight, c.maxInFlight) << c.name;
        const auto time = ModelInFlight(c.trace, timing::Link(timing::LinkKind::HidFullSpeed));
        ASSERT_TRUE(time.has_value()) << c.name;
        EXPECT_DOUBLE_EQ(time->swdUs, static_cast<double>(c.swdCycles)) << c.name;  // 1 MHz default clock
    }
}

TEST(InFlightModelTest, SerialTracePricesAsTheSerialModelAndOverlapSavesFrames) {
    const timing::LinkSpec& hid = timing::Link(timing::LinkKind::HidFullSpeed);
    const std::vector<TraceRecord> serial{Out(kDpWrite), In(), Out(kDpWrite), In(), Out(kDpWrite), In()};
    const auto priced = ModelInFlight(serial, hid);
    const auto reference = timing::ModelTrace(serial, hid);
    ASSERT_TRUE(priced && reference);
    // Without overlap the two models must agree.
    EXPECT_NEAR(priced->totalUs, reference->totalUs, 1e-6);

    // The same six packets as above, with all requests ahead of the replies.
    const std::vector<TraceRecord> overlapped{Out(kDpWrite), Out(kDpWrite), Out(kDpWrite), In(), In(), In()};
    const auto queued = ModelInFlight(overlapped, hid);
    ASSERT_TRUE(queued.has_value());
    // The margin of 1500 us is more than one 1 ms frame, so a saving of a single frame would not
    // pass.
    EXPECT_LT(queued->totalUs + 1500.0, priced->totalUs);  // the replies follow each other frame by frame
}

}  // namespace
