// An access list runs the transfers of its single calls, in their order, in fewer packets; every
// failure is answered as the single call answers it and nothing after it reaches the port.
#include <gtest/gtest.h>

#include <string>

#include "fake_probe.h"
#include "platform/sleep.h"
#include "probe/dap_result.h"
#include "probe/qzdap_arm.h"

namespace qz::probe {
namespace {

using test::Bytes;
using test::FakeProbe;
using test::RecordingExchange;

using Kind = MemoryAccess::Kind;

constexpr uint32_t kFeedAddress = 0x1FFFF000;
constexpr uint32_t kBusError = 0x40000000;  // the fake port's bus-error region

// One fake probe and back end, as a session of the library would have them.
struct Rig {
    explicit Rig(bool bulk) : exchange(bulk), probe(exchange) {
        session.exchange = &exchange;
        session.Link().wire = Wire::Swd;
        session.wireKind = kWireKindSwd;
        for (uint32_t i = 0; i < 1024; ++i)
            probe.WriteWord(0x20000000 + 4 * i, 0xC0DE0000u + i);
    }
    RecordingExchange exchange;
    FakeProbe probe;
    DebugSession session;
    QZDap_ARM arm{session};
};

// Two identical rigs with the same fault: one runs the single calls, the other the list.
struct RigPair {
    // `listedInjectAt`: the same transfer's number in the list's run, where it differs.
    RigPair(bool bulk, uint32_t busErrorBase, int injectAt, uint8_t ack, int listedInjectAt = -2)
        : single(bulk), listed(bulk) {
        single.probe.busErrorBase = listed.probe.busErrorBase = busErrorBase;
        if (listedInjectAt == -2) {
            listedInjectAt = injectAt;
        }
        if (injectAt >= 0) {
            single.probe.injectedAcks[injectAt] = ack;
            listed.probe.injectedAcks[listedInjectAt] = ack;
        }
    }
    // The port carried out the same accesses with the same outcome, and the next access makes the
    // same packets (the cache state is the single calls': a CSW read first after a failure, none
    // after a clean run).
    void ExpectTheSameChipAndCache() {
        EXPECT_EQ(listed.probe.apAccesses, single.probe.apAccesses);
        EXPECT_EQ(listed.probe.ctrlStat, single.probe.ctrlStat);
        EXPECT_EQ(listed.probe.memory, single.probe.memory);
        single.exchange.requests.clear();
        listed.exchange.requests.clear();
        uint32_t v1 = 0, v2 = 0;
        EXPECT_EQ(listed.arm.ReadD32(0x20000000, v2), single.arm.ReadD32(0x20000000, v1));
        EXPECT_EQ(listed.exchange.requests, single.exchange.requests);
    }
    Rig single, listed;
};

// Chunk reads with a feed after each, as a chunked read makes them.
struct ListRun {
    std::vector<MemoryAccess> accesses;
    std::vector<Bytes> buffers;

    ListRun(uint32_t readAt, int chunks, uint32_t feedAt)
        : buffers(static_cast<size_t>(chunks), Bytes(1024)) {
        for (size_t c = 0; c < buffers.size(); ++c) {
            accesses.push_back({Kind::ReadBlock, readAt + static_cast<uint32_t>(1024 * c), 0,
                                buffers[c].data(), 1024, kAccessNotRun});
            accesses.push_back({Kind::WriteWord, feedAt, 0xAAAA, nullptr, 0, kAccessNotRun});
        }
    }
};

// Runs the list as a chunked read does: a failed feed is passed over, a failed read ends it.
template <typename Run>
void RunAsChunkedRead(ListRun& list, Run run) {
    size_t from = 0;
    while (from < list.accesses.size()) {
        const size_t failed = from + run(std::span<MemoryAccess>(list.accesses).subspan(from));
        if (failed == list.accesses.size() || list.accesses[failed].kind != Kind::WriteWord) {
            return;
        }
        from = failed + 1;
    }
}

struct Case {
    const char* name;
    uint32_t readAt;
    uint32_t feedAt;
    int injectAt;  // transfer number of an injected acknowledge, -1 for none
    uint8_t ack;
    uint32_t busErrorBase = kBusError;
};

class ArmAccessListTest : public ::testing::TestWithParam<bool> {
protected:
    ArmAccessListTest() { platform::SetSleepScale(0); }
};

TEST_P(ArmAccessListTest, TheChipSeesWhatTheSingleCallsMakeItSeeInFewerPackets) {
    // Transfer numbers: 0 the CSW read; chunk 0 is CSW write and read-back (1, 2), TAR (3), DRW
    // reads 4-259, CTRL/STAT (260); its feed CSW write, read-back, TAR, DRW (264), RDBUFF,
    // CTRL/STAT; then chunk 1 from its CSW write (267).
    const Case cases[] = {
        {"no failure", 0x20000000, kFeedAddress, -1, 0},
        {"the feed hits a bus error: cleared, the read goes on", 0x20000000, kBusError, -1, 0},
        {"a chunk hits a bus error: the read stops", kBusError - 2048, kFeedAddress, -1, 0},
        {"a chunk's last word hits a bus error", 0x20000000, kFeedAddress, -1, 0, 0x20000BFC},
        {"FAULT on a chunk's word: taken again word by word", 0x20000000, kFeedAddress, 100, 4},
        {"WAIT on a chunk's word: the read stops", 0x20000000, kFeedAddress, 300, 2},
        {"FAULT on a chunk's CTRL/STAT check", 0x20000000, kFeedAddress, 260, 4},
        {"WAIT on the feed's word", 0x20000000, kFeedAddress, 264, 2},
        {"FAULT on the CSW change behind a feed", 0x20000000, kFeedAddress, 267, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RigPair rigs(GetParam(), c.busErrorBase, c.injectAt, c.ack);
        ListRun one(c.readAt, 4, c.feedAt), many(c.readAt, 4, c.feedAt);
        RunAsChunkedRead(
            one, [&](std::span<MemoryAccess> a) { return rigs.single.arm.QZDap_Core::RunAccesses(a); });
        RunAsChunkedRead(many, [&](std::span<MemoryAccess> a) { return rigs.listed.arm.RunAccesses(a); });

        for (size_t i = 0; i < one.accesses.size(); ++i) {
            EXPECT_EQ(many.accesses[i].result, one.accesses[i].result) << "access " << i;
        }
        EXPECT_EQ(many.buffers, one.buffers);
        EXPECT_LT(rigs.listed.exchange.requests.size(), rigs.single.exchange.requests.size());
        rigs.ExpectTheSameChipAndCache();
    }
}

// A block write with a pointer write and a status read behind it, as a ring step makes them.
struct BlockWriteCase {
    const char* name;
    uint32_t blockAt;
    uint32_t length;
    uint32_t pointerAt;
    int injectAt;  // transfer number of an injected acknowledge, -1 for none
    uint8_t ack;
    uint32_t busErrorBase = kBusError;
    int listedInjectAt = -2;  // the same transfer in the list's run, where its number differs
};

TEST_P(ArmAccessListTest, ABlockWriteAndItsRidersDoWhatTheSingleCallsDo) {
    constexpr uint32_t kPointer = 0x200007F0;
    constexpr uint32_t kStatus = 0x200007E0;
    // Transfer numbers of the one-word block: 0 the CSW read; CSW write and read-back (1, 2), TAR
    // (3), the word (4), CTRL/STAT (5); the pointer write's CSW change (6, 7), TAR, DRW (9),
    // RDBUFF, CTRL/STAT (11); the status read's TAR, DRW (13), CTRL/STAT. In the list the riders
    // travel in the block's DAP_Transfer, where an RDBUFF read (5) takes the word's acknowledge
    // before the CTRL/STAT read: from there on its numbers are one higher.
    const BlockWriteCase cases[] = {
        {"one word at the end of the ring", 0x20000FFC, 4, kPointer, -1, 0},
        {"2044 bytes over two TAR boundaries", 0x20000800, 2044, kPointer, -1, 0},
        {"a bus error inside the block: retaken word by word, the rest not run", 0x20000800, 2044, kPointer,
         -1, 0, 0x20000C00},
        {"a bus error on the block's last word", 0x20000FFC, 4, kPointer, -1, 0, 0x20000FFC},
        {"WAIT on the block's word: nothing behind it runs", 0x20000FFC, 4, kPointer, 4, 2},
        {"FAULT on the block's word", 0x20000FFC, 4, kPointer, 4, 4},
        {"FAULT on the block's CTRL/STAT read", 0x20000FFC, 4, kPointer, 5, 4, kBusError, 6},
        {"WAIT on the block's CTRL/STAT read", 0x20000FFC, 4, kPointer, 5, 2, kBusError, 6},
        {"FAULT on the CSW change behind the block", 0x20000FFC, 4, kPointer, 6, 4, kBusError, 7},
        {"FAULT on the pointer write", 0x20000FFC, 4, kPointer, 9, 4, kBusError, 10},
        {"WAIT on the pointer write's check", 0x20000FFC, 4, kPointer, 11, 2, kBusError, 12},
        {"FAULT on the status read", 0x20000FFC, 4, kPointer, 13, 4, kBusError, 14},
        {"the pointer write hits a bus error", 0x20000FFC, 4, kBusError, -1, 0},
        {"the pointer write after 2044 bytes hits a bus error", 0x20000800, 2044, kBusError, -1, 0},
    };
    for (const BlockWriteCase& c : cases) {
        SCOPED_TRACE(c.name);
        RigPair rigs(GetParam(), c.busErrorBase, c.injectAt, c.ack, c.listedInjectAt);
        Bytes data(c.length);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 7 + 1);
        const auto makeList = [&] {
            return std::vector<MemoryAccess>{
                {Kind::WriteBlock, c.blockAt, 0, data.data(), c.length, kAccessNotRun},
                {Kind::WriteWord, c.pointerAt, c.blockAt + c.length, nullptr, 0, kAccessNotRun},
                {Kind::ReadWord, kStatus, 0, nullptr, 0, kAccessNotRun},
            };
        };
        std::vector<MemoryAccess> one = makeList(), many = makeList();
        EXPECT_EQ(rigs.listed.arm.RunAccesses(many), rigs.single.arm.QZDap_Core::RunAccesses(one));

        for (size_t i = 0; i < one.size(); ++i) {
            EXPECT_EQ(many[i].result, one[i].result) << "access " << i;
            EXPECT_EQ(many[i].value, one[i].value) << "access " << i;
        }
        EXPECT_LE(rigs.listed.exchange.requests.size(), rigs.single.exchange.requests.size());
        rigs.ExpectTheSameChipAndCache();
    }
}

TEST_P(ArmAccessListTest, ThePointerWriteAndStatusReadRideInTheBlocksLastPacket) {
    for (const uint32_t length : {4u, 2044u}) {
        SCOPED_TRACE(length);
        Rig single(GetParam()), listed(GetParam());
        Bytes data(length, 0x5A);
        const uint32_t at = 0x20001000 - length;
        std::vector<MemoryAccess> one{{Kind::WriteBlock, at, 0, data.data(), length, 0},
                                      {Kind::WriteWord, 0x200007F0, 0x20000800, nullptr, 0, 0},
                                      {Kind::ReadWord, 0x200007E0, 0, nullptr, 0, 0}};
        std::vector<MemoryAccess> many = one;
        ASSERT_EQ(single.arm.QZDap_Core::RunAccesses(one), 3u);
        ASSERT_EQ(listed.arm.RunAccesses(many), 3u);
        // The one-word block's last packet has room for both riders on either probe; the long
        // block's last HID packet is nearly full, so there they follow in a packet of their own.
        const size_t saved = length == 4 || GetParam() ? 2 : 1;
        EXPECT_EQ(listed.exchange.requests.size() + saved, single.exchange.requests.size());
        // Riders share one DAP_Transfer with the block's last words (a DAP_Transfer stops at the
        // first failure), never a DAP_ExecuteCommands packet behind a block command.
        EXPECT_EQ(listed.exchange.requests.back()[0], 0x05);
    }
}

TEST_P(ArmAccessListTest, ChunksAndFeedsFillWholePackets) {
    Rig rig(GetParam());
    uint32_t value = 0;
    ASSERT_EQ(rig.arm.ReadD32(kFeedAddress, value), 0u);  // CSW known, word size, no increment
    rig.exchange.requests.clear();
    ListRun list(0x20000000, 4, kFeedAddress);
    ASSERT_EQ(rig.arm.RunAccesses(list.accesses), list.accesses.size());
    // Per chunk 261 reply words (CSW read-back, 256 words, CTRL/STAT, the feed's CSW read-back,
    // RDBUFF and CTRL/STAT), less the last feed's nothing: 1044 words in replies of 15 or 126.
    EXPECT_EQ(rig.exchange.requests.size(), GetParam() ? 9u : 70u);
    for (const Bytes& request : rig.exchange.requests)
        EXPECT_EQ(request[0], 0x05);
    // The first packet: CSW change to incrementing words, TAR, then DRW reads to a full reply.
    const Bytes& first = rig.exchange.requests.front();
    EXPECT_EQ(Bytes(first.begin(), first.begin() + 16),
              (Bytes{0x05, 0, GetParam() ? uint8_t{128} : uint8_t{17}, 0x01, 0x52, 0, 0, 0x23, 0x03, 0x05, 0,
                     0, 0, 0x20, 0x0F, 0x0F}));
    for (size_t c = 0; c < list.buffers.size(); ++c) {
        const Bytes& b = list.buffers[c];
        EXPECT_EQ(b[1020] | b[1021] << 8 | b[1022] << 16 | uint32_t{b[1023]} << 24,
                  0xC0DE0000u + 256 * c + 255);
    }
}

TEST_P(ArmAccessListTest, JtagAndUnalignedReadsRunAsSingleCalls) {
    for (const bool jtag : {true, false}) {
        Rig single(GetParam()), listed(GetParam());
        if (jtag) {
            single.session.wireKind = listed.session.wireKind = kWireKindJtag;
            single.session.Link().wire = listed.session.Link().wire = Wire::Jtag;
        }
        Bytes a(6), b(6), w(6, 0x33);
        std::vector<MemoryAccess> one{{Kind::ReadBlock, 0x20000002, 0, a.data(), 6, 0},
                                      {Kind::WriteBlock, 0x20000102, 0, w.data(), 6, 0},
                                      {Kind::WriteWord, kFeedAddress, 1, nullptr, 0, 0}};
        std::vector<MemoryAccess> many{{Kind::ReadBlock, 0x20000002, 0, b.data(), 6, 0},
                                       {Kind::WriteBlock, 0x20000102, 0, w.data(), 6, 0},
                                       {Kind::WriteWord, kFeedAddress, 1, nullptr, 0, 0}};
        if (!jtag) {
            one[2] = many[2] = {Kind::ReadWord, 0x20000000, 0, nullptr, 0, 0};
        }
        ASSERT_EQ(single.arm.QZDap_Core::RunAccesses(one), 3u);
        ASSERT_EQ(listed.arm.RunAccesses(many), 3u);
        EXPECT_EQ(a, b);
        EXPECT_EQ(many[2].value, one[2].value);
        EXPECT_EQ(listed.probe.memory, single.probe.memory);
        if (jtag) {
            EXPECT_EQ(listed.exchange.requests, single.exchange.requests) << "JTAG: packet for packet";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(HidAndBulk, ArmAccessListTest, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Bulk" : "Hid"); });

}  // namespace
}  // namespace qz::probe
