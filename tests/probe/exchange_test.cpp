// The raw exchange behind QZDAP_Commands: the reply wait, stale replies, lengths and copies.
#include "platform/stop_request.h"
#include "probe/device_oper.h"
#include "probe/probe_session.h"
#include "probe/result_words.h"
#include "sim/firmware/probe_firmware.h"
#include "tests/support/probe_test_support.h"

namespace qz::probe::testing {
namespace {

using Bytes = std::vector<uint8_t>;

// Sends vendor requests to a simulated probe and checks the result word, the reply bytes and the
// trace of reads and writes on the bus. A probe has to be opened before an exchange can reach it,
// and the trace is cleared after the open so that the open's own traffic is not counted. The
// simulator repeats the request's data in its reply, so a distinct value per request shows whose
// reply came back. Delays, silence and a vanishing probe are set up as faults in the scenario text
// or through the simulated bus.
class ExchangeTest : public ProbeLibraryTest {};

// emptyReads is the number of reads that bring nothing before the reply is there, and emptyAs is
// the way such a read ends.
struct WaitCase {
    const char* transport;
    const char* emptyAs;
    int emptyReads;
    uint32_t result;
};

class ReplyWaitTest : public ProbeLibraryTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(ReplyWaitTest, AReplyIsAwaitedForFiftyReads) {
    const WaitCase& c = GetParam();
    // The case {"hid", "timeout", 49} gives "faults": {"replyDelays": [{"command": "0xD2",
    // "emptyReads": 49, "emptyAs": "timeout"}]}.
    const std::string delay =
        std::string(R"("faults": {"replyDelays": [{"command": "0xD2", "emptyReads": )") +
        std::to_string(c.emptyReads) + R"(, "emptyAs": ")" + c.emptyAs + "\"}]}";
    SimFixture sim(ScenarioOf({Probe(c.transport, "P1", delay)}));
    OpenProbe("P1");
    RawExchange raw;
    EXPECT_EQ(raw.Run(VendorRequest(0xD2, 0x5A)), c.result);
    if (c.result == 0) {
        EXPECT_EQ(raw.reply[0], 0xD2);
        // Byte 1 of the reply is the status, so the first data byte of the request comes back in
        // byte 2.
        EXPECT_EQ(raw.reply[2], 0x5A);
    }
}

// The cases sit on both sides of the limit. After 49 empty reads the fiftieth brings the reply,
// while 50 empty reads use up the wait and give 0x300. Both kinds of empty read count alike.
INSTANTIATE_TEST_SUITE_P(
    Waits, ReplyWaitTest,
    ::testing::Values(WaitCase{"hid", "timeout", 49, 0}, WaitCase{"hid", "timeout", 50, 0x300},
                      WaitCase{"hid", "nothing", 49, 0}, WaitCase{"hid", "nothing", 50, 0x300},
                      WaitCase{"bulk", "timeout", 49, 0}, WaitCase{"bulk", "timeout", 50, 0x300},
                      WaitCase{"bulk", "nothing", 49, 0}, WaitCase{"bulk", "nothing", 50, 0x300}));

TEST_F(ExchangeTest, EachReadOfTheWaitIsShort) {
    for (const auto& [transport, timeout] :
         {std::pair{"hid", kReplyReadMs}, std::pair{"bulk", kReplyReadMs}}) {
        SimFixture sim(ScenarioOf({Probe(
            transport, "P1", R"("faults": {"replyDelays": [{"command": "0xD2", "emptyReads": 3}]})")}));
        OpenProbe("P1");
        sim.ClearTrace();
        RawExchange raw;
        ASSERT_EQ(raw.Run(VendorRequest(0xD2)), 0u);
        std::vector<int32_t> waits;
        for (const auto& read : sim.Reads("P1")) {
            // Reads that ask for 1 ms or less are left out, because they drain old input and do
            // not wait for the reply.
            if (read.timeoutMs > 1)
                waits.push_back(read.timeoutMs);
        }
        // Three empty reads and the one with the reply make four waits of the same length.
        EXPECT_EQ(waits, std::vector<int32_t>(4, timeout))
            << transport << ": three empty reads, then the reply";
    }
}

// The time the host asked to wait in reads that brought nothing.
int64_t AskedWaitMs(const SimFixture& sim, const std::string& serial) {
    // Adds up the requested timeouts and not the elapsed time, so the result does not depend on
    // the speed of the machine. A read that brought data adds 0.
    int64_t total = 0;
    for (const auto& read : sim.Reads(serial)) {
        total += read.outcome == qz::sim::ReadOutcome::Data ? 0 : read.timeoutMs;
    }
    return total;
}

TEST_F(ExchangeTest, AProbeThatAnswersNothingCostsTwoBoundedWaitsThenFailsAtOnce) {
    for (const char* transport : {"hid", "bulk"}) {
        // The open's five requests are answered, nothing after them.
        SimFixture sim(
            ScenarioOf({Probe(transport, "P1", R"("faults": {"answersNothing": {"afterRequests": 5}})")}));
        OpenProbe("P1");
        sim.ClearTrace();
        RawExchange first;
        EXPECT_EQ(first.Run(VendorRequest(0xD2)), 0x300u) << transport;
        RawExchange second;
        EXPECT_EQ(second.Run(VendorRequest(0xD2)), 0x300u) << transport << ": nor is the resync answered";
        // Counted after the second exchange, which still tries to get back in step with the probe.
        // The third must add no write to this number.
        const size_t writes = sim.Writes("P1").size();
        RawExchange third;
        EXPECT_EQ(third.Run(VendorRequest(0xD2)), 0x300u) << transport;
        EXPECT_EQ(sim.Writes("P1").size(), writes) << transport << ": a silent probe fails at once";
        // The sum covers all three exchanges: two full reply waits, plus one millisecond for each
        // stale reply that may be drained. A third wait would break the bound.
        EXPECT_LE(AskedWaitMs(sim, "P1"), 2 * kReplyWaitMs + kMaxStaleReplies) << transport;
        HIDDev_Close();
    }
}

TEST_F(ExchangeTest, TheStopRequestEndsTheWaitAndTheNextExchangeGetsItsOwnReply) {
    // Both ways to stop must end a running wait. The lambdas capture nothing, so they convert to
    // plain function pointers and fit in one array.
    const std::pair<const char*, void (*)()> stops[] = {
        {"the library's stop export (a lone flag store)", [] { QZDAP_RequestStop(); }},
        {"the stop request of a program that links the library in", [] { qz::platform::RequestStop(); }},
    };
    for (const char* transport : {"hid", "bulk"}) {
        for (const auto& [name, stop] : stops) {
            SCOPED_TRACE(std::string(transport) + ", " + name);
            // Only the first 0xD2 is delayed, and by far more than fifty reads. Without the stop
            // this exchange would end with 0x300, and the next one is answered normally.
            SimFixture sim(ScenarioOf({Probe(
                transport, "P1",
                R"("faults": {"replyDelays": [{"command": "0xD2", "nth": 1, "emptyReads": 1000}]})")}));
            OpenProbe("P1");
            std::atomic<uint32_t> stoppedAt{0};
            sim.Sim().WithBus([&](qz::sim::UsbBus& bus) {
                // Reads made during the open are already in this count, so from + 4 is the fourth
                // read of the exchange under test.
                const uint32_t from = bus.FindBySerial("P1")->ReadCount();
                // from is captured by value because it is a local of the outer lambda, which has
                // returned by the time the reads happen. stop is copied by name because a
                // structured binding cannot be captured directly before C++20.
                bus.FindBySerial("P1")->OnRead([&, from, stop = stop](uint32_t n) {
                    if (n == from + 4) {
                        stop();
                        stoppedAt = n;
                    }
                });
            });
            RawExchange waiting;
            EXPECT_EQ(waiting.Run(VendorRequest(0xD2, 1)), kResultStopped);
            const uint32_t reads =
                sim.Sim().WithBus([](qz::sim::UsbBus& bus) { return bus.FindBySerial("P1")->ReadCount(); });
            EXPECT_NE(stoppedAt.load(), 0u);
            EXPECT_EQ(reads, stoppedAt.load()) << "no read after the stop request";
            // Both flags are cleared whichever way was used, since a stop request still pending
            // would end the next wait too.
            QZDAP_ClearStopRequest();
            qz::platform::ClearStopRequest();
            RawExchange next;
            ASSERT_EQ(next.Run(VendorRequest(0xD2, 2)), 0u);
            EXPECT_EQ(next.reply[2], 2) << "the reply of the stopped request was taken";
            // The handler refers to stoppedAt, which is destroyed before the simulator, so it is
            // removed while both still exist.
            sim.Sim().WithBus([](qz::sim::UsbBus& bus) { bus.FindBySerial("P1")->OnRead(nullptr); });
            HIDDev_Close();
        }
    }
}

TEST_F(ExchangeTest, StaleInputIsDrainedBeforeEachHidRequestWithoutWaiting) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1")}));
    OpenProbe("H1");
    sim.ClearTrace();
    RawExchange raw;
    ASSERT_EQ(raw.Run(VendorRequest(0xD2)), 0u);
    const auto reads = sim.Reads("H1");
    // One read drains and one fetches the reply. The drain asks for 0 ms and ends at the first
    // read that brings nothing, so a clean input costs no waiting.
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0].timeoutMs, 0);
    EXPECT_EQ(reads[0].outcome, qz::sim::ReadOutcome::Nothing);
}

TEST_F(ExchangeTest, ALateReplyIsNotTakenAsTheNextRequestsReply) {
    // 50: the reply is there just after the wait; 1000: it outlasts every drain and comes only
    // once the probe is asked again.
    for (const char* transport : {"hid", "bulk"}) {
        for (const int emptyReads : {50, 1000}) {
            SCOPED_TRACE(std::string(transport) + " " + std::to_string(emptyReads));
            SimFixture sim(ScenarioOf(
                {Probe(transport, "P1",
                       R"("faults": {"replyDelays": [{"command": "0xD2", "nth": 1, "emptyReads": )" +
                           std::to_string(emptyReads) + "}]}")}));
            OpenProbe("P1");
            RawExchange first;
            EXPECT_EQ(first.Run(VendorRequest(0xD2, 1)), 0x300u);
            RawExchange second;
            // The data byte is 1 in the first request and 2 in the second. A reply with 1 here
            // would be the late one, and the two would stay out of step from then on.
            ASSERT_EQ(second.Run(VendorRequest(0xD2, 2)), 0u);
            EXPECT_EQ(second.reply[2], 2) << "the late reply of request 1 was taken";
            HIDDev_Close();
        }
    }
}

TEST_F(ExchangeTest, ANonzeroStatusEndsTheListWithoutCopyingTheReply) {
    SimFixture sim(ScenarioOf({Probe("bulk", "B1", R"("vendorStatusByCommand": {"0xD7": 3})")}));
    OpenProbe("B1");
    sim.ClearTrace();
    Bytes r1 = VendorRequest(0xD2), r2 = VendorRequest(0xD7), r3 = VendorRequest(0xD8);
    std::array<uint8_t, QZDAP_MAX_REPLY> p1{}, p2{}, p3{};
    // The fill shows whether anything was copied, as the array would otherwise start out as zeros.
    p2.fill(0xEE);
    uint8_t* requests[] = {r1.data(), r2.data(), r3.data()};
    int32_t lengths[] = {64, 64, 64};
    uint8_t* replies[] = {p1.data(), p2.data(), p3.data()};
    int32_t replyLengths[] = {-1, -1, -1};
    // The status of the failing command becomes the result of the whole call, here 3 from 0xD7.
    EXPECT_EQ(QZDAP_Commands(3, requests, lengths, replies, replyLengths), 3u);
    // The reply is the request with a status byte inserted after the command byte, so 64 bytes
    // come back as 65.
    EXPECT_EQ(replyLengths[0], 65);
    EXPECT_EQ(p2[0], 0xEE) << "the failing reply is not copied";
    EXPECT_EQ(sim.Writes("B1").size(), 2u) << "the third request is not sent";
}

TEST_F(ExchangeTest, RepliesAreCopiedFromTheEchoByteAndNoFurtherThanReceived) {
    // The bulk reply has the real length, 10 request bytes plus the status byte. A hid reply
    // counts as a full 64 bytes however little of it is used.
    for (const auto& [transport, expectedLength] : {std::pair{"hid", 64}, std::pair{"bulk", 11}}) {
        SimFixture sim(ScenarioOf({Probe(transport, "P1")}));
        OpenProbe("P1");
        RawExchange raw;
        raw.reply.fill(0xEE);
        ASSERT_EQ(raw.Run({0xD2, 0, 1, 2, 3, 4, 5, 6, 7, 8}), 0u);
        EXPECT_EQ(raw.replyLength, expectedLength) << transport;
        EXPECT_EQ(raw.reply[0], 0xD2);
        EXPECT_EQ(raw.reply[1], 0x00);
        EXPECT_EQ(raw.reply[10], 8);
        // The bytes from the reported length on must keep the fill, which shows that the copy
        // stops at what was received.
        for (size_t i = static_cast<size_t>(expectedLength); i < raw.reply.size(); ++i) {
            ASSERT_EQ(raw.reply[i], 0xEE) << transport << " byte " << i;
        }
        HIDDev_Close();
    }
}

TEST_F(ExchangeTest, LongRequestsAreCutToThePacket) {
    // 509 bytes is one more than the bulk limit of 508. The excess is dropped silently, and the
    // exchange still returns 0.
    for (const auto& [transport, sent] : {std::pair{"hid", 65}, std::pair{"bulk", 508}}) {
        SimFixture sim(ScenarioOf({Probe(transport, "P1")}));
        OpenProbe("P1");
        sim.ClearTrace();
        Bytes request(509, 0x11);
        request[0] = 0xD2;
        RawExchange raw;
        EXPECT_EQ(raw.Run(request), 0u);
        const auto writes = sim.Writes("P1");
        ASSERT_EQ(writes.size(), 1u);
        EXPECT_EQ(writes[0].size(), static_cast<size_t>(sent)) << transport;
        // The last byte sent is still request data, so the cut falls at the end and nothing is
        // padded.
        EXPECT_EQ(writes[0].back(), 0x11);
        HIDDev_Close();
    }
}

TEST_F(ExchangeTest, ABulkReplyOfAWholePacketIsNotAnOverflow) {
    SimFixture sim(ScenarioOf({Probe("bulk", "B1")}));
    OpenProbe("B1");
    sim.Sim().WithBus([](qz::sim::UsbBus& bus) {
        // Replaces the handler of 0xD2 on this probe with one that fills a whole 512-byte packet,
        // each later byte holding the low eight bits of its position.
        bus.FindBySerial("B1")->Firmware().Commands().Register(
            0xD2, [](qz::sim::ProbeFirmware&, std::span<const uint8_t>, qz::sim::DapReply& reply) {
                reply.Put8(0xD2);
                reply.Put8(0);
                while (reply.Size() < 512)
                    reply.Put8(static_cast<uint8_t>(reply.Size()));
            });
    });
    RawExchange raw;
    ASSERT_EQ(raw.Run(VendorRequest(0xD2)), 0u);
    EXPECT_EQ(raw.replyLength, 512);
    // The cast keeps the low eight bits, so position 511 holds 255.
    EXPECT_EQ(raw.reply[511], static_cast<uint8_t>(511));
}

TEST_F(ExchangeTest, BadArgumentsAreRefusedAndNothingIsSent) {
    SimFixture sim(ScenarioOf({Probe("bulk", "B1")}));
    OpenProbe("B1");
    sim.ClearTrace();
    Bytes r1 = VendorRequest(0xD2), r2 = VendorRequest(0xD7);
    std::array<uint8_t, QZDAP_MAX_REPLY> p1{}, p2{};
    uint8_t* requests[] = {r1.data(), r2.data()};
    uint8_t* replies[] = {p1.data(), p2.data()};
    int32_t replyLengths[] = {0, 0};
    // Only the second length is bad. As not even the first request is sent, the lengths have to be
    // checked before sending starts.
    int32_t negative[] = {64, -1};
    EXPECT_EQ(QZDAP_Commands(2, requests, negative, replies, replyLengths), 0x20020000u);
    int32_t lengths[] = {64, 64};
    EXPECT_EQ(QZDAP_Commands(-1, requests, lengths, replies, replyLengths), 0x20020000u);
    EXPECT_EQ(QZDAP_Commands(1, nullptr, lengths, replies, replyLengths), 0x20020000u);
    // Called without a serial, this covers the writes to the whole bus.
    EXPECT_TRUE(sim.Writes().empty());
}

TEST_F(ExchangeTest, WithoutAnOpenProbeNothingIsSentAndTheResultIsOne) {
    SimFixture sim(ScenarioOf({Probe("hid", "H1")}));
    RawExchange before;
    EXPECT_EQ(before.Run(VendorRequest(0xD7)), 1u) << "before any list";
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    RawExchange listed;
    EXPECT_EQ(listed.Run(VendorRequest(0xD7)), 1u) << "listed, not opened";
    EXPECT_TRUE(sim.Writes().empty());
}

TEST_F(ExchangeTest, AShortBulkWriteFails) {
    SimFixture sim(ScenarioOf({Probe("bulk", "B1", R"("faults": {"shortWrite": true})")}));
    SerialBuffers buffers;
    ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    // The open itself sends requests, so the short write already shows here and no exchange is
    // needed.
    EXPECT_EQ(HIDDev_Open(), 0x400u);
}

TEST_F(ExchangeTest, ListingWhileOpenReleasesTheProbeWithoutSendingAnything) {
    for (const char* transport : {"hid", "bulk"}) {
        SimFixture sim(ScenarioOf({Probe(transport, "P1")}));
        OpenProbe("P1");
        sim.ClearTrace();
        SerialBuffers buffers;
        // Listing gives up the open handle, so a host has to open the probe again before its next
        // exchange. Until then the result is 1, as if it had never been opened, and closing still
        // succeeds.
        EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
        EXPECT_TRUE(sim.Writes().empty()) << transport;
        EXPECT_EQ(sim.OpenHandleCount(), 0u) << transport;
        RawExchange raw;
        EXPECT_EQ(raw.Run(VendorRequest(0xD2)), 1u);
        EXPECT_EQ(HIDDev_Close(), 0u);
    }
}

TEST_F(ExchangeTest, ExchangesOnAReleasedHandleOrAMissingTransportFailWith0x400) {
    for (const char* transport : {"hid", "bulk"}) {
        SimFixture sim(ScenarioOf({Probe(transport, "P1")}));
        OpenProbe("P1");
        SerialBuffers buffers;
        ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);  // releases the open handle
        const uint8_t info[] = {0x00, 0x01};
        // The transport is called directly because QZDAP_Commands answers 1 when no probe is open
        // and would not show this result.
        EXPECT_EQ(Session().deviceOper->Transfer(info), 0x400u) << transport;
        sim.Sim().WithBus([](qz::sim::UsbBus& bus) { bus.RemoveProbe("P1"); });
        ASSERT_EQ(HIDDev_GetDeviceNum(buffers.get()), -1);  // no transport is left
        EXPECT_EQ(Session().deviceOper->Transfer(info), 0x400u) << transport;
        EXPECT_EQ(HIDDev_Close(), 0u);
    }
}

TEST_F(ExchangeTest, ReadErrorsAndOverflowsAreReadAgain) {
    for (const char* transport : {"hid", "bulk"}) {
        for (auto outcome : {qz::sim::ReadOutcome::Error, qz::sim::ReadOutcome::Overflow}) {
            SimFixture sim(ScenarioOf({Probe(transport, "P1")}));
            OpenProbe("P1");
            sim.Sim().WithBus([&](qz::sim::UsbBus& bus) {
                // On hid the leading Nothing is used up by the drain before the request, so both
                // bad reads fall into the wait for the reply. Neither may end the exchange.
                bus.FindBySerial("P1")->ForceNextReads({qz::sim::ReadOutcome::Nothing, outcome, outcome});
            });
            RawExchange raw;
            EXPECT_EQ(raw.Run(VendorRequest(0xD2, 9)), 0u) << transport;
            EXPECT_EQ(raw.reply[2], 9);
        }
    }
}

TEST_F(ExchangeTest, AProbeThatLeavesTheBusFailsAndComesBackAsItsBootloader) {
    // The open uses up the five requests, so the next one, 0xD7, makes the probe leave the bus.
    SimFixture sim(ScenarioOf({Probe(
        "bulk", "B1",
        R"("faults": {"leaveBus": {"afterRequests": 5, "returnAs": {"transport": "hid", "pid": "0xF003", "serial": "BOOT"}}})")}));
    OpenProbe("B1");
    RawExchange reset;
    EXPECT_EQ(reset.Run(VendorRequest(0xD7)), 0x300u) << "the probe restarts before answering";
    RawExchange after;
    // The first exchange lost only its reply and gave 0x300. Now the device itself is gone, which
    // gives 0x400.
    EXPECT_EQ(after.Run(VendorRequest(0xD2)), 0x400u);
    SerialBuffers buffers;
    // The probe is found again because 0xF003 is in the hid table. It comes back on the other
    // transport, so its serial moves to slot 0 and slot 10 is cleared.
    EXPECT_EQ(HIDDev_GetDeviceNum(buffers.get()), 1);
    EXPECT_EQ(buffers.Text(0), "BOOT");
    EXPECT_TRUE(buffers.AllBytesAre(10, 0));
}

}  // namespace
}  // namespace qz::probe::testing
