// Requests in flight against the simulated probe: a fault at each position of a full queue (WAIT,
// FAULT, a reply that never comes, the probe leaving) ends the access list as the same list ends
// one request at a time, nothing that waits for a checked reply reaches the chip, and the next
// operation pairs every reply with its own request.
#include <algorithm>
#include <numeric>

#include "probe/dap_result.h"
#include "probe/device_oper.h"
#include "tests/support/probe_test_support.h"

namespace qz::probe::testing {
namespace {

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kPointer = 0x20003000;  // stands for a ring's write pointer or a command
constexpr uint32_t kListBytes = 256;       // five packets: four in flight, then the one behind
constexpr uint32_t kWordsPerWrite = 14;    // DAP_TransferBlock words of a 64-byte request
constexpr uint32_t kWordsPerRead = 15;     // DAP_Transfer reads of a 64-byte reply

// Late: the reply comes, but only after the host gave up on it. Silent: the probe stays on the
// bus and answers nothing from that packet on.
enum class Fault { None, Wait, Fault, NoReply, Leaves, Late, Silent };
enum class List { WriteThenPointer, ReadThenCommand };

struct ListRun {
    int32_t failedAt = 0;
    uint32_t result = 0;
    uint32_t pointer = 0;        // the pointer's word afterwards (0: never written)
    size_t mostInFlight = 0;     // requests written and not yet answered, at most
    size_t dueAtPointer = 0;     // replies due when the request that writes the pointer went
    std::vector<uint8_t> after;  // a write and read-back after the list (empty when the probe left)
    int64_t askedWaitMs = 0;     // time-outs of the reads that brought nothing, as the host asked
};

// Where the data reply of the `nth` request (1-based, from the probe's first) sits among the
// probe's reads (1-based), in a trace that was never cleared.
uint32_t ReadOfReply(const SimFixture& sim, size_t nth) {
    size_t replies = 0;
    const std::vector<sim::TraceRecord> reads = sim.Reads("D1");
    for (size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].outcome == sim::ReadOutcome::Data && ++replies == nth) {
            return static_cast<uint32_t>(i + 1);
        }
    }
    return 0;
}

class InFlightSimTest : public ProbeLibraryTest {
protected:
    // Runs the list with the fault on its `position`th packet and a probe holding `packets`.
    // `firstRead` places a reply that never comes (from a run without the fault).
    ListRun RunList(List list, Fault fault, uint32_t position, int packets, uint32_t firstRead = 0,
                    size_t requestsBefore = 0) {
        const bool write = list == List::WriteThenPointer;
        std::string transfers;
        const uint32_t nth = 1 + (position - 1) * (write ? kWordsPerWrite : kWordsPerRead);
        const std::string drw = std::string(R"("ap": true, "address": "0xC", "read": )") +
                                (write ? "false" : "true") + R"(, "nth": )" + std::to_string(nth);
        if (fault == Fault::Wait) {
            transfers = R"({"kind": "wait", "times": 20001, )" + drw + "}";
        } else if (fault == Fault::Fault) {
            transfers = R"({"kind": "fault", )" + drw + "}";
        }
        std::string probeFaults;
        if (fault == Fault::NoReply) {
            for (uint32_t i = 0; i < 50; ++i) {  // every read the library waits with
                probeFaults += std::string(i ? ", " : "") + R"({"read": )" + std::to_string(firstRead + i) +
                               R"(, "outcome": "timeout"})";
            }
            probeFaults = R"("readOutcomes": [)" + probeFaults + "]";
        } else if (fault == Fault::Leaves) {
            probeFaults =
                R"("leaveBus": {"afterRequests": )" + std::to_string(requestsBefore + position - 1) + "}";
        } else if (fault == Fault::Late) {
            // Long enough to outlast the wait and every drain: it arrives ahead of a later reply.
            probeFaults = R"("replyDelays": [{"nth": )" + std::to_string(requestsBefore + position) +
                          R"(, "emptyReads": 1000}])";
        } else if (fault == Fault::Silent) {
            probeFaults = R"("answersNothing": {"afterRequests": )" +
                          std::to_string(requestsBefore + position - 1) + "}";
        }
        const std::string target =
            R"("target": {"memory": [{"kind": "ram", "base": "0x20000000", "size": "0x4000"}], "faults": {"transfers": [)" +
            transfers + "]}}";
        const std::string extra = target + R"(, "info": {"packetCount": )" + std::to_string(packets) + "}, " +
                                  R"("faults": {)" + probeFaults + "}";
        if (sim_) {
            HIDDev_Close();
            sim_.reset();
        }
        sim_ = std::make_unique<SimFixture>(ScenarioOf({Probe(transport_, "D1", extra)}));
        OpenProbe("D1");
        EXPECT_EQ(HIDDev_DAP_Configure(1, 4000000), 0u);
        uint32_t ids[256] = {};
        int32_t count = 0;
        EXPECT_EQ(HIDDev_DAP_List(ids, &count), 0u);
        EXPECT_EQ(QZDAP_DebugInit(0), 0u);
        EXPECT_EQ(QZDAP_SelectAP(0), 0u);
        EXPECT_EQ(QZDAP_InitAP(), 0u);
        requestsBefore_ = sim_->Writes("D1").size();

        std::vector<uint8_t> data(ListBytes());
        std::iota(data.begin(), data.end(), uint8_t{1});
        std::vector<QZDAP_Access> accesses;
        if (write) {
            accesses = {{QZDAP_Access::Kind::WriteBlock, kRam, 0, data.data(), ListBytes(), 0},
                        {QZDAP_Access::Kind::WriteWord, kPointer, 0x11111111, nullptr, 0, 0}};
        } else {
            accesses = {{QZDAP_Access::Kind::ReadBlock, kRam, 0, data.data(), ListBytes(), 0},
                        {QZDAP_Access::Kind::ReadWord, kRam, 0, nullptr, 0, 0},
                        {QZDAP_Access::Kind::WriteWord, kPointer, 0x22222222, nullptr, 0, 0}};
        }
        ListRun run;
        run.failedAt = QZDAP_RunAccesses(accesses.data(), static_cast<int32_t>(accesses.size()));
        run.result = run.failedAt < static_cast<int32_t>(accesses.size()) ? accesses[run.failedAt].result : 0;
        size_t due = 0;
        bool pointerSeen = false;
        const uint8_t pointerBytes[] = {0x00, 0x30, 0x00, 0x20};  // kPointer in a TAR write
        for (const sim::TraceRecord& r : sim_->Trace()) {
            if (r.direction == sim::TraceDirection::HostToProbe) {
                if (!pointerSeen && std::search(r.bytes.begin(), r.bytes.end(), std::begin(pointerBytes),
                                                std::end(pointerBytes)) != r.bytes.end()) {
                    pointerSeen = true;
                    run.dueAtPointer = due;
                }
                run.mostInFlight = std::max(run.mostInFlight, ++due);
            } else if (r.direction == sim::TraceDirection::ProbeToHost &&
                       r.outcome == sim::ReadOutcome::Data) {
                due = due > 0 ? due - 1 : 0;
            }
        }
        for (const sim::TraceRecord& r : sim_->Reads("D1")) {
            if (r.outcome != sim::ReadOutcome::Data) {
                run.askedWaitMs += r.timeoutMs;
            }
        }
        if (fault != Fault::Leaves && fault != Fault::Silent) {
            EXPECT_EQ(QZDAP_ReadD32(kPointer, &run.pointer), 0u);
            std::vector<uint8_t> again(256, 0x5A);
            std::iota(again.begin(), again.end(), uint8_t{0x80});
            uint32_t at = kRam + 0x2000;
            EXPECT_EQ(QZDAP_WriteMem(&at, again.data(), static_cast<int32_t>(again.size()), 0), 0u);
            run.after.assign(again.size(), 0);
            at = kRam + 0x2000;
            EXPECT_EQ(QZDAP_ReadMem(&at, run.after.data(), static_cast<int32_t>(run.after.size())), 0u);
            EXPECT_EQ(run.after, again);
        }
        return run;
    }
    void TearDown() override {
        HIDDev_Close();
        ProbeLibraryTest::TearDown();
        sim_.reset();
    }
    // Five packets of the probe's size: four in flight, then the one behind.
    uint32_t ListBytes() const { return transport_ == "hid" ? kListBytes : 8 * kListBytes; }

    std::unique_ptr<SimFixture> sim_;
    size_t requestsBefore_ = 0;
    std::string transport_ = "hid";
};

TEST_F(InFlightSimTest, AFaultAtEachPositionOfAFullQueueEndsTheListAsOneAtATimeDoes) {
    constexpr int kPackets = 4;
    for (List list : {List::WriteThenPointer, List::ReadThenCommand}) {
        for (Fault fault : {Fault::Wait, Fault::Fault, Fault::NoReply, Fault::Leaves}) {
            for (uint32_t position = 1; position <= kPackets; ++position) {
                SCOPED_TRACE(::testing::Message() << "list " << static_cast<int>(list) << " fault "
                                                  << static_cast<int>(fault) << " position " << position);
                // Where the position's reply is read, with the queue and without it.
                uint32_t queuedRead = 0;
                uint32_t serialRead = 0;
                size_t before = 0;
                if (fault == Fault::NoReply || fault == Fault::Leaves) {
                    RunList(list, Fault::None, 1, kPackets);
                    before = requestsBefore_;
                    queuedRead = ReadOfReply(*sim_, before + position);
                    RunList(list, Fault::None, 1, 1);
                    serialRead = ReadOfReply(*sim_, before + position);
                }
                const ListRun serial = RunList(list, fault, position, 1, serialRead, before);
                const ListRun queued = RunList(list, fault, position, kPackets, queuedRead, before);
                EXPECT_EQ(serial.mostInFlight, 1u);
                if (fault != Fault::Leaves) {
                    EXPECT_EQ(queued.mostInFlight, static_cast<size_t>(kPackets));
                }
                EXPECT_EQ(queued.dueAtPointer, 0u) << "the pointer's request waits for every reply";
                EXPECT_EQ(queued.failedAt, serial.failedAt);
                EXPECT_EQ(queued.result, serial.result);
                EXPECT_EQ(queued.pointer, serial.pointer);
                const int32_t pointerAt = list == List::WriteThenPointer ? 1 : 2;
                if (serial.failedAt < pointerAt) {
                    EXPECT_EQ(queued.pointer, 0u);  // what waits for a checked reply never went
                }
            }
        }
    }
}

}  // namespace
}  // namespace qz::probe::testing

namespace qz::probe::testing {
namespace {

TEST_F(InFlightSimTest, ALateReplyAtEachPositionOfAFullQueueIsNeverTakenForAnother) {
    constexpr int kPackets = 4;
    for (const char* transport : {"hid", "bulk"}) {
        transport_ = transport;
        for (List list : {List::WriteThenPointer, List::ReadThenCommand}) {
            for (uint32_t position = 1; position <= kPackets; ++position) {
                SCOPED_TRACE(::testing::Message()
                             << transport << " list " << static_cast<int>(list) << " position " << position);
                RunList(list, Fault::None, 1, kPackets);
                // The list fails with no reply, nothing behind the late packet that waits for a
                // checked reply went, and the next operation reads and writes exactly (RunList).
                const ListRun late = RunList(list, Fault::Late, position, kPackets, 0, requestsBefore_);
                EXPECT_EQ(late.failedAt, 0);
                EXPECT_NE(late.result, 0u);
                EXPECT_EQ(late.pointer, 0u);
            }
        }
    }
}

TEST_F(InFlightSimTest, AProbeThatStopsAnsweringAnywhereInAFullQueueCostsOneBoundedWait) {
    constexpr int kPackets = 4;
    for (const char* transport : {"hid", "bulk"}) {
        transport_ = transport;
        for (uint32_t position = 1; position <= kPackets; ++position) {
            SCOPED_TRACE(::testing::Message() << transport << " position " << position);
            RunList(List::ReadThenCommand, Fault::None, 1, kPackets);
            const ListRun silent =
                RunList(List::ReadThenCommand, Fault::Silent, position, kPackets, 0, requestsBefore_);
            EXPECT_EQ(silent.failedAt, 0);
            EXPECT_NE(silent.result, 0u);
            // Bulk drain reads ask for 1 ms each.
            constexpr int64_t kDrainMs = kMaxStaleReplies;
            EXPECT_LE(silent.askedWaitMs, kReplyWaitMs + kDrainMs) << "one reply's wait for the whole queue";
            // The next operation tries once to bring the probe back in step; after that nothing
            // is sent and nothing waited for.
            uint32_t value = 0;
            EXPECT_NE(QZDAP_ReadD32(kRam, &value), 0u);
            const size_t writes = sim_->Writes("D1").size();
            EXPECT_NE(QZDAP_ReadD32(kRam, &value), 0u);
            EXPECT_EQ(sim_->Writes("D1").size(), writes);
            int64_t askedWaitMs = 0;
            for (const sim::TraceRecord& r : sim_->Reads("D1")) {
                askedWaitMs += r.outcome == sim::ReadOutcome::Data ? 0 : r.timeoutMs;
            }
            EXPECT_LE(askedWaitMs, 2 * (kReplyWaitMs + kDrainMs));
        }
    }
}

}  // namespace
}  // namespace qz::probe::testing
