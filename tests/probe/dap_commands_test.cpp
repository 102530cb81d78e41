/*
 * Pins down the byte format of the probe commands and how long work is cut into packets. Some
 * tests call the encoders, decoders and packers directly. The others drive DapCommands over a
 * RecordingExchange, which keeps the requests in order and answers with whatever its responder
 * returns. BatchTest runs its cases once with 64-byte HID packets and once with larger bulk
 * packets, so the expected packet counts follow from header size plus bytes per transfer. In the
 * decoders tested here a result word of 0 means success.
 */
#include "probe/dap_commands.h"

#include <gtest/gtest.h>

#include "fake_probe.h"
#include "platform/sleep.h"
#include "probe/dap_result.h"
#include "probe/reply_match.h"
#include "probe/transfer_budget.h"

namespace qz::probe {
namespace {

using test::Bytes;
using test::RecordingExchange;

// Takes head by value, so the caller's bytes stay as they are. Kept({0x12, 0}, 32, 0xAA) gives a
// 34-byte request.
Bytes Kept(Bytes head, size_t n, uint8_t fill) {
    head.insert(head.end(), n, fill);
    return head;
}

// Encode has already run when the table is built; the loop below only compares, and name tells
// which row failed.
struct EncodeCase {
    const char* name;
    Bytes encoded;
    Bytes expected;
};

TEST(DapCommandEncoding, EachCommandHasItsExactBytes) {
    // Numbers wider than a byte travel low byte first: 20000 is 0x4E20 and goes out as 0x20, 0x4E;
    // 4000000 is 0x003D0900 and goes out as 0x00, 0x09, 0x3D, 0x00. A bit count is rounded up to
    // whole bytes, so 51 bits need 7. The count field of a sequence is one byte, which is why 256
    // has to travel as 0. The SWD configure byte holds the 3 in its low two bits and the 1 in bit
    // 2, together 0x07.
    const EncodeCase cases[] = {
        {"connect swd", ConnectRequest{Wire::Swd}.Encode(), {0x02, 0x01}},
        {"connect cjtag", ConnectRequest{Wire::Cjtag}.Encode(), {0x02, 0x03}},
        {"transfer configure",
         TransferConfigureRequest{5, 20000, 100}.Encode(),
         {0x04, 5, 0x20, 0x4E, 100, 0}},
        {"single write", SingleTransferRequest{0x04, 0x50000000}.Encode(), {0x05, 0, 1, 0x04, 0, 0, 0, 0x50}},
        {"single read", SingleTransferRequest{0x06}.Encode(), {0x05, 0, 1, 0x06}},
        {"write abort", WriteAbortRequest{0x1E}.Encode(), {0x08, 0, 0x1E, 0, 0, 0}},
        {"pins low", SwjPinsRequest{0}.Encode(), {0x10, 0x00, 0x80, 0, 0, 0, 0}},
        {"pins high", SwjPinsRequest{1}.Encode(), {0x10, 0x80, 0x80, 0, 0, 0, 0}},
        {"clock", SwjClockRequest{4000000}.Encode(), {0x11, 0x00, 0x09, 0x3D, 0x00}},
        {"sequence 51",
         SwjSequenceRequest{51, Bytes(7, 0xFF)}.Encode(),
         {0x12, 51, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"sequence of 256 bits counts 0", SwjSequenceRequest{256, Bytes(32, 0xAA)}.Encode(),
         Kept(Bytes{0x12, 0}, 32, 0xAA)},
        {"swd configure", SwdConfigureRequest{3, 1}.Encode(), {0x13, 0x07}},
        {"jtag configure", JtagConfigureRequest{{4, 5}}.Encode(), {0x15, 2, 4, 5}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.encoded, c.expected) << c.name;
    }
}

// word is the result expected from Decode; 0 also means that the value has to be checked.
struct DecodeCase {
    const char* name;
    Bytes reply;
    uint32_t word;
};

// The reply is echo, transfer count, acknowledge, then the value low byte first. Other
// acknowledges than OK come back as the word itself, but 0 may not, since it would read as
// success, so it becomes 7. An OK that counted no transfer becomes 7 as well. A reply that is too
// short, has another echo or counts too many transfers gives 0x300.
TEST(DapCommandDecoding, SingleTransferAcceptsOnlyOneAcknowledgedTransfer) {
    const DecodeCase cases[] = {
        {"ok", {0x05, 1, 1, 0x77, 0x14, 0xA0, 0x2B}, 0},
        {"wait", {0x05, 0, 2}, 2},
        {"fault", {0x05, 0, 4}, 4},
        {"no ack", {0x05, 0, 7}, 7},
        {"mismatch", {0x05, 0, 0x11}, 0x11},
        {"ack 0 is never success", {0x05, 0, 0}, 7},
        {"ok ack but no transfer counted", {0x05, 0, 1, 0, 0, 0, 0}, 7},
        {"a count above the one asked for is another request's reply",
         {0x05, 2, 1, 0x77, 0x14, 0xA0, 0x2B},
         0x300},
        {"value missing", {0x05, 1, 1, 0x77}, 0x300},
        {"wrong echo", {0x04, 1, 1, 0, 0, 0, 0}, 0x300},
    };
    for (const auto& c : cases) {
        // Cleared for each row, so that a value left by an earlier row cannot satisfy the check
        // below.
        uint32_t value = 0;
        EXPECT_EQ(SingleTransferRequest::Decode(c.reply, &value), c.word) << c.name;
        if (c.word == 0) {
            EXPECT_EQ(value, 0x2BA01477u);
        }
    }
}

// Matching looks at more than the echo for the two transfer commands. A single-transfer request
// has its count in byte 2 and the reply in byte 1; a block request has a 16-bit count in bytes 2
// and 3, the reply in bytes 1 and 2. A lower count is accepted with a WAIT or FAULT, because the
// probe stopped there, but not with OK.
TEST(ReplyMatching, AReplyIsItsRequestsOnlyWithItsEchoAndTheTransferCountAskedFor) {
    struct MatchCase {
        const char* name;
        Bytes request;
        Bytes reply;
        bool matches;
    };
    // Two rows accept another first byte than the request's: 0xFF as the answer to an unknown
    // command, and 0x7F as the answer to 0x7E. In the last block row the count bytes 0x10, 0x01
    // make 272 against 16 asked for, so the high byte has to be compared too.
    const MatchCase cases[] = {
        {"same command", {0x11, 0x40, 0x42, 0x0F, 0x00}, {0x11, 0x00}, true},
        {"another command's echo", {0x11, 0x40, 0x42, 0x0F, 0x00}, {0x05, 0x01, 0x01}, false},
        {"an unknown command's answer", {0xD2, 0x00}, {0xFF}, true},
        {"empty reply", {0x00, 0xFE}, {}, false},
        {"transfer: all done", {0x05, 0, 2, 0x02, 0x06}, {0x05, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"transfer: fewer done, WAIT", {0x05, 0, 2, 0x02, 0x06}, {0x05, 1, 2, 0, 0, 0, 0}, true},
        {"transfer: another count acknowledged OK",
         {0x05, 0, 2, 0x02, 0x06},
         {0x05, 1, 1, 0, 0, 0, 0},
         false},
        {"transfer: more than asked", {0x05, 0, 1, 0x02}, {0x05, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"block: all done", {0x06, 0, 0x10, 0x00, 0x0F}, {0x06, 0x10, 0x00, 1}, true},
        {"block: fewer done, FAULT", {0x06, 0, 0x10, 0x00, 0x0F}, {0x06, 0x03, 0x00, 4}, true},
        {"block: another count acknowledged OK", {0x06, 0, 0x10, 0x00, 0x0F}, {0x06, 0x0F, 0x00, 1}, false},
        {"block: more than asked", {0x06, 0, 0x10, 0x00, 0x0F}, {0x06, 0x10, 0x01, 1}, false},
        {"queued commands answered as executed", {0x7E, 1, 0x00, 0xFE}, {0x7F, 1, 0x00, 1, 4}, true},
    };
    for (const MatchCase& c : cases) {
        EXPECT_EQ(ExpectedReplyOf(c.request).Matches(c.reply), c.matches) << c.name;
    }
}

// A wrong echo gives the same 0x1017 as a refusal here, while the decoders in the next test answer
// 0x300 to it.
TEST(DapCommandDecoding, TransferConfigureRefusedGives1017) {
    EXPECT_EQ(TransferConfigureRequest::Decode(Bytes{0x04, 0x00}), 0u);
    EXPECT_EQ(TransferConfigureRequest::Decode(Bytes{0x04, 0xFF}), 0x1017u);
    EXPECT_EQ(TransferConfigureRequest::Decode(Bytes{0x05, 0x00}), 0x1017u);
}

TEST(DapCommandDecoding, ConnectClockAndSwdConfigureRepliesAreChecked) {
    struct Case {
        const char* name;
        // The three Decode functions are static and share this signature, so one table can hold
        // them all.
        uint32_t (*decode)(std::span<const uint8_t>);
        Bytes reply;
        uint32_t word;
    };
    // Connect answers with the port that was opened, so 1 and 2 are both success and 0 is the
    // failure, reported as 0x1002. The other two answer with a status, which is returned unchanged
    // as the word: 0xFF stays 0xFF.
    const Case cases[] = {
        {"connect swd", ConnectRequest::Decode, {0x02, 0x01}, 0},
        {"connect jtag", ConnectRequest::Decode, {0x02, 0x02}, 0},
        {"connect failed", ConnectRequest::Decode, {0x02, 0x00}, 0x1002},
        {"connect wrong echo", ConnectRequest::Decode, {0x03, 0x01}, 0x300},
        {"connect short", ConnectRequest::Decode, {0x02}, 0x300},
        {"clock ok", SwjClockRequest::Decode, {0x11, 0x00}, 0},
        {"clock refused", SwjClockRequest::Decode, {0x11, 0xFF}, 0xFF},
        {"clock wrong echo", SwjClockRequest::Decode, {0x12, 0x00}, 0x300},
        {"swd configure ok", SwdConfigureRequest::Decode, {0x13, 0x00}, 0},
        {"swd configure refused", SwdConfigureRequest::Decode, {0x13, 0xFF}, 0xFF},
        {"swd configure short", SwdConfigureRequest::Decode, {0x13}, 0x300},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.decode(c.reply), c.word) << c.name;
    }
}

// nRESET is bit 7 of the pins byte and the other bits do not count: level 0 with pins 0x01 passes.
// On a mismatch the pins byte itself is the word. That fails for a byte of 0, which would look
// like success, so this case has the word 0x20000000.
TEST(DapCommandDecoding, SwjPinsChecksNResetReadBack) {
    struct PinCase {
        int level;
        uint8_t pins;
        uint32_t word;
    };
    const PinCase cases[] = {
        {1, 0x80, 0},    {0, 0x01, 0},          {1, 0x01, 0x01},
        {0, 0x81, 0x81}, {1, 0x00, 0x20000000},  // every pin low is still a wrong read-back
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SwjPinsRequest{c.level}.Decode(Bytes{0x10, c.pins}), c.word)
            << c.level << " " << int(c.pins);
    }
}

// The parameter is handed to the exchange: false gives HID packets, true gives bulk packets.
class BatchTest : public ::testing::TestWithParam<bool> {
protected:
    // Declared before dap, which is built from it; members are initialised in the order of
    // declaration.
    RecordingExchange exchange{GetParam()};
    DapCommands dap{exchange};
    LinkRecord link;
};

TEST_P(BatchTest, PacketsArePaddedToTheOutputLengthLessOne) {
    // kItemRead marks the item for the library and is not sent: the second item appears in the
    // packet as the single byte 0x06, without a data word.
    std::vector<TransferItem> items{{0x04, 0x50000000}, {0x06 | kItemRead, 0}};
    // Two transfers are counted but only one word follows, since a write brings nothing back. It
    // belongs to the read, the second item.
    exchange.responder = [](const Bytes&) { return Bytes{0x05, 2, 1, 0x78, 0x56, 0x34, 0xF2}; };
    ASSERT_EQ(dap.TransferBatch(items, link), 0u);
    ASSERT_EQ(exchange.requests.size(), 1u);
    Bytes expected{0x05, 0, 2, 0x04, 0, 0, 0, 0x50, 0x06};
    // The padding goes up to 64 bytes on HID and 508 on bulk, whatever the 9 bytes of content.
    expected.resize(GetParam() ? 508 : 64, 0);
    EXPECT_EQ(exchange.requests[0], expected);
    EXPECT_EQ(items[1].data, 0xF2345678u);
}

// A write takes 5 bytes behind a 3-byte header. Twelve make 63 bytes and fit a 64-byte packet, a
// thirteenth would make 68. Bulk has room for all 68.
TEST_P(BatchTest, ThirteenWritesTakeTwoPacketsOnHidAndOneOnBulk) {
    std::vector<TransferItem> items;
    for (uint32_t i = 0; i < 13; ++i) {
        items.push_back({0x08, i});
    }
    // Acknowledges as many transfers as the packet asked for, so the batch goes on to its next
    // packet.
    exchange.responder = [](const Bytes& r) { return Bytes{0x05, r[2], 1}; };
    ASSERT_EQ(dap.TransferBatch(items, link), 0u);
    if (GetParam()) {
        ASSERT_EQ(exchange.requests.size(), 1u);
        EXPECT_EQ(exchange.requests[0][2], 13);
    } else {
        ASSERT_EQ(exchange.requests.size(), 2u);
        EXPECT_EQ(exchange.requests[0][2], 12);
        EXPECT_EQ(exchange.requests[1][2], 1);
        // The data word 12 belongs to the thirteenth item, which shows that the second packet goes
        // on where the first one stopped.
        Bytes second{0x05, 0, 1, 0x08, 12, 0, 0, 0};
        second.resize(64, 0);
        EXPECT_EQ(exchange.requests[1], second);
    }
}

TEST_P(BatchTest, ReadsFillTheReplyRoomSixteenTakeTwoPacketsOnHid) {
    // A read asks one byte and brings four: the 64-byte reply holds 15 behind its header.
    std::vector<TransferItem> items;
    for (uint32_t i = 0; i < 16; ++i) {
        items.push_back({0x0C | kItemRead, 0});
    }
    // Captured by reference and kept across packets, so the numbering runs on: the second HID
    // reply carries the word 15.
    uint8_t next = 0;
    exchange.responder = [&next](const Bytes& r) {
        Bytes reply{0x05, r[2], 1};
        for (int i = 0; i < r[2]; ++i, ++next) {
            reply.insert(reply.end(), {next, 0, 0, 0});
        }
        return reply;
    };
    ASSERT_EQ(dap.TransferBatch(items, link), 0u);
    std::vector<int> counts;
    for (const Bytes& request : exchange.requests) {
        counts.push_back(request[2]);
    }
    // The reply sets the limit for reads: 3 + 15 x 4 is 63 bytes, one more read would make 67. The
    // request would have had room for them.
    const std::vector<int> expected = GetParam() ? std::vector<int>{16} : std::vector<int>{15, 1};
    EXPECT_EQ(counts, expected);
    // Each item has its own number, so words lost or swapped where the packets meet would show.
    for (uint32_t i = 0; i < 16; ++i) {
        EXPECT_EQ(items[i].data, i);
    }
}

// A match-retry item is an instruction to the library and not a transfer. It is compared with the
// value in the link record, which starts at 0, so asking for 0 sends nothing at all.
TEST_P(BatchTest, MatchRetryItemSendsConfigureOnlyWhenItChanges) {
    std::vector<TransferItem> same{{kItemSetMatchRetry, 0}};
    EXPECT_EQ(dap.TransferBatch(same, link), 0u);
    EXPECT_TRUE(exchange.requests.empty());

    // The configure command carries all three settings, so the idle cycles and WAIT retries of the
    // record have to go out again along with the new match retry: 5, then 0x20, 0x4E, then 100, 0.
    link.idleCycles = 5;
    link.waitRetry = 20000;
    std::vector<TransferItem> changed{{kItemSetMatchRetry, 100}, {0x20, 0x10000}};
    // Two kinds of command are expected here, so the answer depends on the first byte of the
    // request.
    exchange.responder = [](const Bytes& r) { return r[0] == 0x04 ? Bytes{0x04, 0} : Bytes{0x05, 1, 1}; };
    EXPECT_EQ(dap.TransferBatch(changed, link), 0u);
    ASSERT_EQ(exchange.requests.size(), 2u);
    EXPECT_EQ(exchange.requests[0], (Bytes{0x04, 5, 0x20, 0x4E, 100, 0}));
    // Only the real transfer is counted; the match-retry item before it takes no place in the
    // packet.
    EXPECT_EQ(exchange.requests[1][2], 1);
    // The record takes over the new value, which is what lets a later item with 100 be skipped.
    EXPECT_EQ(link.matchRetry, 100);
}

// A failed packet may not store anything in a read item, so that the caller cannot take a leftover
// for target data.
TEST_P(BatchTest, RefusedOrShortPacketsFailAndLeaveLaterItemsAlone) {
    struct Case {
        Bytes reply;
        uint32_t word;
    };
    const Case cases[] = {
        {{0x05, 0, 2}, 2},              // WAIT on the first transfer
        {{0x05, 1, 0}, 7},              // response 0
        {{0x05, 1, 1, 1, 2, 3, 4}, 7},  // OK but one of two transfers counted
        {{0x05, 2, 1}, 0x300},          // read data missing
    };
    for (const auto& c : cases) {
        // Built anew for each reply, so the 0xDEAD checked below is fresh every time. The read
        // comes second, behind a write that may be the one that failed.
        std::vector<TransferItem> items{{0x04, 1}, {0x06 | kItemRead, 0xDEAD}};
        exchange.responder = [&](const Bytes&) { return c.reply; };
        EXPECT_EQ(dap.TransferBatch(items, link), c.word);
        EXPECT_EQ(items[1].data, 0xDEADu);
    }
}

TEST_P(BatchTest, BlockReadFillsTheReplyPacketThenTakesTheRest) {
    exchange.responder = [](const Bytes& r) {
        Bytes reply{0x06, r[2], r[3], 1};
        // The count is 16 bits, low byte first, because a bulk block can be longer than one byte
        // can count. The data bytes restart at 0 in each reply, so the first word of a reply is
        // 0x03020100.
        for (int i = 0; i < (r[2] | r[3] << 8) * 4; ++i)
            reply.push_back(static_cast<uint8_t>(i));
        return reply;
    };
    // A reply packet holds its 4-byte header and the words: 15 in a 64-byte HID report.
    const size_t perCommand = (exchange.MaxReplyBytes() - 4) / 4;
    EXPECT_EQ(dap.BlockReadWords(), perCommand);
    if (!GetParam()) {
        EXPECT_EQ(perCommand, 15u);
    }
    // One word more than a command can bring back forces a second command with a count of 1.
    std::vector<uint32_t> words(perCommand + 1);
    ASSERT_EQ(dap.ReadBlock(0x0D, words), 0u);
    ASSERT_EQ(exchange.requests.size(), 2u);
    // The caller passes 0x0D and ReadBlock adds the read bit, 0x02, which gives 0x0F. WriteBlock
    // sends 0x0D as it is.
    EXPECT_EQ(exchange.requests[0], (Bytes{0x06, 0, static_cast<uint8_t>(perCommand),
                                           static_cast<uint8_t>(perCommand >> 8), 0x0F}));
    EXPECT_EQ(exchange.requests[1], (Bytes{0x06, 0, 1, 0, 0x0F}));
    EXPECT_EQ(words[perCommand], 0x03020100u);
}

// Four ways for a block of 4 words to go wrong, then an exchange that fails. A WAIT is returned as
// 2 even when some words arrived, an OK with too few words counted becomes 7, and a full count
// with data missing becomes 0x300.
TEST_P(BatchTest, BlockStoppedByWaitOrShortIsAFailure) {
    std::vector<uint32_t> words(4);
    exchange.responder = [](const Bytes&) { return Bytes{0x06, 2, 0, 2, 1, 2, 3, 4, 5, 6, 7, 8}; };
    EXPECT_EQ(dap.ReadBlock(0x0D, words), 2u);
    exchange.responder = [](const Bytes&) { return Bytes{0x06, 2, 0, 1, 1, 2, 3, 4, 5, 6, 7, 8}; };
    EXPECT_EQ(dap.ReadBlock(0x0D, words), 7u);
    exchange.responder = [](const Bytes&) { return Bytes{0x06, 4, 0, 1, 1, 2}; };
    EXPECT_EQ(dap.ReadBlock(0x0D, words), 0x300u);
    exchange.responder = [](const Bytes&) { return Bytes{0x06, 3, 0, 2}; };
    EXPECT_EQ(dap.WriteBlock(0x0D, words), 2u);
    // The number of requests so far is the index of the next one, so the exchange itself fails on
    // the read that follows.
    exchange.failAt = static_cast<int>(exchange.requests.size());
    EXPECT_EQ(dap.ReadBlock(0x0D, words), 0x300u);
}

TEST_P(BatchTest, BlockWriteFillsTheWholePacket) {
    // Scales the platform's sleeps to zero, so that no pause in the code under test costs real
    // time.
    platform::SetSleepScale(0);
    exchange.responder = [](const Bytes& r) { return Bytes{0x06, r[2], r[3], 1}; };
    std::vector<uint32_t> words(130, 0x11223344);
    ASSERT_EQ(dap.WriteBlock(0x0D, words), 0u);
    // A block write has a 5-byte header and 4 bytes per word. On HID 5 + 14 x 4 is 61, and a
    // fifteenth word would need 65. On bulk 5 + 125 x 4 is 505, and one more word would pass 508.
    const size_t perCommand = GetParam() ? 125 : 14;
    // Division rounded up: 130 words take 10 commands on HID and 2 on bulk.
    ASSERT_EQ(exchange.requests.size(), (130 + perCommand - 1) / perCommand);
    // Block writes go out at their own length, 61 bytes on HID, while TransferBatch pads its
    // packets.
    EXPECT_EQ(exchange.requests[0].size(), 5 + 4 * perCommand);
    EXPECT_EQ(exchange.requests[0][2], perCommand);
    EXPECT_EQ(exchange.requests[0][4], 0x0D);
    EXPECT_EQ(exchange.requests[0][5], 0x44);
}

// Bool() yields false and true; the lambda turns them into the readable test name endings Hid and
// Bulk.
INSTANTIATE_TEST_SUITE_P(HidAndBulk, BatchTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Bulk" : "Hid"; });

// A plain read costs 1 request and 4 reply bytes, a write or a match read 5 request bytes and
// no reply; whatever the room, no command carries more than the count byte's 255 transfers.
TEST(TransferBudget, TakesWhatFitsTheRoomAndTheCountByte) {
    const TransferItem read{0x0C | kItemRead, 0};
    const TransferItem write{0x0C, 0};
    const TransferItem match{0x0C | kItemReadMatch, 0};
    struct Case {
        const char* name;
        // Request bytes first, reply bytes second; both include the 3-byte header.
        PacketRoom room;
        TransferItem item;
        size_t offered;
        size_t taken;
    };
    // Reads stop at (64 - 3) / 4 = 15 and writes at (64 - 3) / 5 = 12. In the third row the reply
    // has room for its header alone, which must not stop match reads. More items are offered than
    // can be taken in each row, so it is a limit and not the end of the list that stops the count.
    for (const Case& c : {Case{"reads fill the reply", {64, 64}, read, 100, 15},
                          Case{"writes fill the request", {64, 64}, write, 100, 12},
                          Case{"match reads take no reply", {64, 3}, match, 100, 12},
                          Case{"count byte caps reads", {4096, 4096}, read, 300, 255}}) {
        SCOPED_TRACE(c.name);
        TransferBudget budget(c.room);
        const std::vector<TransferItem> items(c.offered, c.item);
        EXPECT_EQ(budget.TakeWhileFits(items), c.taken);
        // A refused item must leave the budget unchanged, which the count afterwards shows.
        EXPECT_FALSE(budget.Take(c.item));
        EXPECT_EQ(budget.Taken(), c.taken);
    }
}

// One sequence holds at most 64 cycles, so 100 become 64 + 36, that is 8 + 5 data bytes. The byte
// before the data has the cycles in its low six bits and 0x80 when TDO is captured. The ones added
// last are not captured, so 13 captured bytes remain.
TEST(JtagSequencePacking, LongFieldsSplitAtSixtyFourCyclesKeepingCapturedBytes) {
    JtagSequenceList list;
    Bytes tdi(13);
    for (size_t i = 0; i < tdi.size(); ++i)
        tdi[i] = static_cast<uint8_t>(i + 1);
    list.Add(false, true, BitBuffer(tdi, 100));
    list.AddOnes(0, true);  // never sent
    list.AddOnes(64, false);
    auto commands = PackJtagSequences(list, 508, 508);
    ASSERT_EQ(commands.size(), 1u);
    // Three sequences are counted: the two halves of the long field and the 64 ones. The empty one
    // leaves no trace.
    Bytes expected{0x14, 3, 0x80};
    expected.insert(expected.end(), tdi.begin(), tdi.begin() + 8);
    expected.push_back(0x80 | 36);
    expected.insert(expected.end(), tdi.begin() + 8, tdi.end());
    // The last byte holds bits 96 to 99 only, so its upper four bits must go out as 0.
    expected.back() &= 0x0F;
    expected.push_back(0x00);  // 64 cycles travel as 0
    expected.insert(expected.end(), 8, 0xFF);
    EXPECT_EQ(commands[0].request, expected);
    EXPECT_EQ(commands[0].capturedBytes, 13u);
}

TEST(JtagSequencePacking, CommandsSplitWhenRequestOrReplyWouldOverflow) {
    JtagSequenceList list;
    list.AddOnes(64 * 8, false, true);  // 64 captured bytes: more than one HID reply holds
    auto commands = PackJtagSequences(list, 64, 64);
    // The request is what decides here: 2 + 6 x 9 is 56 bytes and a seventh sequence would make
    // 65. A reply for seven, 2 + 7 x 8 = 58, would still fit.
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].request[1], 6);  // 6 x 9 request bytes; 48 captured bytes
    EXPECT_EQ(commands[1].request[1], 2);
    for (const auto& c : commands) {
        EXPECT_LE(c.request.size(), 64u);
        // The 2 stands for the echo and status bytes in front of the captured data.
        EXPECT_LE(2 + c.capturedBytes, 64u);
    }
}

TEST(JtagSequenceRun, CapturedBytesOfSplitCommandsAreJoinedInOrder) {
    RecordingExchange exchange(false);
    // Numbers the commands: the reply to the first is filled with 0, the reply to the second with
    // 1.
    int n = 0;
    exchange.responder = [&](const Bytes& r) {
        Bytes reply{0x14, 0};
        // Eight bytes per sequence is right because the sequences in this list all have 64 cycles
        // and capture.
        for (int s = 0; s < r[1]; ++s)
            reply.insert(reply.end(), 8, static_cast<uint8_t>(n));
        ++n;
        return reply;
    };
    JtagSequenceList list;
    list.AddOnes(64 * 8, false, true);
    DapCommands dap(exchange);
    Bytes captured;
    ASSERT_EQ(dap.JtagSequence(list, captured), 0u);
    ASSERT_EQ(captured.size(), 64u);
    // The first command brings 6 x 8 = 48 bytes, so index 47 is its last byte and index 48 the
    // first byte of the second command.
    EXPECT_EQ(captured[47], 0);
    EXPECT_EQ(captured[48], 1);

    // A status other than 0 comes back unchanged as the result word.
    exchange.responder = [](const Bytes&) { return Bytes{0x14, 0xFF}; };
    EXPECT_EQ(dap.JtagSequence(list, captured), 0xFFu);
}

// 0x75 is 0111 0101, read backwards 1010 1110, which is 0xAE. The bit count stays 16.
TEST(SwjSequence, ReversingSenderReversesEachByte) {
    RecordingExchange exchange(false);
    exchange.responder = [](const Bytes&) { return Bytes{0x12, 0}; };
    DapCommands dap(exchange);
    const Bytes bits{0x75, 0x75};
    ASSERT_EQ(dap.SwjSequenceReversed(16, bits), 0u);
    EXPECT_EQ(exchange.requests[0], (Bytes{0x12, 16, 0xAE, 0xAE}));
}

}  // namespace
}  // namespace qz::probe
