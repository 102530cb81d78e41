/*
 * Turns probe operations into CMSIS-DAP command packets and turns the replies back into result
 * words, where zero is success. Each request type pairs an Encode that lays out the bytes with a
 * Decode that checks the echoed command, count and acknowledge before it trusts the payload. The
 * DapCommands methods build such a request and pass it to Run, which does one exchange;
 * AbortAndTransfer calls the exchange itself because it bundles two commands. Work too large for
 * one packet is split by the limits the exchange reports, and the first failure ends it. The match
 * retry count last asked for lives in the caller's LinkRecord.
 */
#include "probe/dap_commands.h"

#include <algorithm>

#include "platform/sleep.h"
#include "probe/dap_result.h"
#include "probe/le_bytes.h"
#include "probe/transfer_budget.h"

namespace qz::probe {

namespace {

// Low byte first, the order CMSIS-DAP uses for its multi-byte fields: 300 (0x012C) goes out as 2C
// 01.
void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

// The size test comes first so that an empty reply never has its first byte read. Callers pass as
// minBytes the highest fixed position they go on to index, plus one.
bool Echoes(std::span<const uint8_t> reply, uint8_t command, size_t minBytes) {
    return reply.size() >= minBytes && reply[0] == command;
}

// One transfer of a DAP_Transfer request: its request byte, and its word unless it is a plain read.
void AppendTransfer(std::vector<uint8_t>& out, const TransferItem& item) {
    const uint8_t request = static_cast<uint8_t>(item.request);
    // A match read sends the value to compare with and gets no word back, so it carries data like
    // a write. All bits of kItemReadMatch must be set to take this branch, and the test stands
    // before the plain-read one so that a request carrying both markers keeps its match word.
    if ((item.request & kItemReadMatch) == kItemReadMatch) {
        out.push_back(request | dap::kReqRnW | dap::kReqValueMatch);
        PutU32(out, item.data);
    } else if (item.request & kItemRead) {
        out.push_back(request | dap::kReqRnW);
    } else {
        out.push_back(request);
        PutU32(out, item.data);
    }
}

// A transfer response that is not a plain OK: the byte itself, or "no acknowledge" when the
// probe reported nothing at all (a zero response never means success).
uint32_t AckFailure(uint8_t response) {
    return response == 0 ? kAckNone : response;
}

// Bytes ahead of the payload. A DAP_TransferBlock reply has command, two count bytes and
// acknowledge (4); its request has command, DAP index, two count bytes and the transfer request
// (5).
constexpr size_t kTransferHeaderBytes = TransferBudget::kHeaderBytes;
constexpr size_t kBlockReplyHeaderBytes = 4;
constexpr size_t kBlockRequestHeaderBytes = 5;

// A DAP_TransferBlock reply must echo the command, acknowledge OK and count exactly the words
// asked for. A count above it is another request's reply: the exchange is out of step.
uint32_t CheckBlockReply(std::span<const uint8_t> reply, size_t words) {
    if (!Echoes(reply, dap::kTransferBlock, kBlockReplyHeaderBytes)) {
        return kResultNoReply;
    }
    const size_t done = static_cast<size_t>(reply[1] | reply[2] << 8);
    if (done > words) {
        return kResultNoReply;
    }
    // The acknowledge is looked at before a short count, so a block that stopped early reports the
    // probe's own reason. Only a short count with an OK acknowledge becomes kAckNone: 10 words
    // asked, 7 done and OK gives kAckNone.
    if (reply[3] != kAckOk) {
        return AckFailure(reply[3]);
    }
    if (done < words) {
        return kAckNone;
    }
    return kResultOk;
}

// The status byte (position 1) of a command that answers one: 0 is success.
uint32_t StatusOf(std::span<const uint8_t> reply, uint8_t command) {
    return Echoes(reply, command, 2) ? reply[1] : kResultNoReply;
}

}  // namespace

// Bit i moves to bit 7 - i, so 0x01 becomes 0x80 and 0x12 becomes 0x48.
uint8_t ReverseBits(uint8_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i) {
        r |= static_cast<uint8_t>(((b >> i) & 1u) << (7 - i));
    }
    return r;
}

std::vector<uint8_t> ConnectRequest::Encode() const {
    return {dap::kConnect, port};
}

uint32_t ConnectRequest::Decode(std::span<const uint8_t> reply) {
    if (!Echoes(reply, dap::kConnect, 2)) {
        return kResultNoReply;
    }
    // The reply names the port that was opened, and 0 means that none was.
    return reply[1] != 0 ? kResultOk : kResultConnectRefused;
}

std::vector<uint8_t> TransferConfigureRequest::Encode() const {
    std::vector<uint8_t> out{dap::kTransferConfigure, idleCycles};
    PutU16(out, waitRetry);
    PutU16(out, matchRetry);
    return out;
}

// A short reply, a wrong echo and a nonzero status all give the same result, so the caller can't
// tell a refusal from a lost reply here.
uint32_t TransferConfigureRequest::Decode(std::span<const uint8_t> reply) {
    return Echoes(reply, dap::kTransferConfigure, 2) && reply[1] == 0 ? kResultOk
                                                                      : kResultTransferConfigureRefused;
}

std::vector<uint8_t> SingleTransferRequest::Encode() const {
    std::vector<uint8_t> out{dap::kTransfer, 0, 1, request};
    // Only a write carries a data word. Adding one to a read would leave four stray bytes behind
    // the request.
    if (!(request & dap::kReqRnW)) {
        PutU32(out, data);
    }
    return out;
}

uint32_t SingleTransferRequest::Decode(std::span<const uint8_t> reply, uint32_t* readValue) {
    if (!Echoes(reply, dap::kTransfer, kTransferHeaderBytes) || reply[1] > 1) {
        return kResultNoReply;  // a count above the one asked for: another request's reply
    }
    if (reply[2] != kAckOk) {
        return AckFailure(reply[2]);
    }
    if (reply[1] < 1) {
        return kAckNone;  // acknowledged, yet not counted: never a success
    }
    // A null readValue means that the caller wants no data, so the reply needs no word after its
    // header. Otherwise the value is stored only once the length is known to cover it, and a
    // failed read leaves the caller's variable untouched.
    if (readValue != nullptr) {
        if (reply.size() < kTransferHeaderBytes + 4) {
            return kResultNoReply;
        }
        *readValue = GetU32(reply, kTransferHeaderBytes);
    }
    return kResultOk;
}

std::vector<uint8_t> WriteAbortRequest::Encode() const {
    std::vector<uint8_t> out{dap::kWriteAbort, 0};
    PutU32(out, mask);
    return out;
}

uint32_t WriteAbortRequest::Decode(std::span<const uint8_t> reply) {
    return Echoes(reply, dap::kWriteAbort, 1) ? kResultOk : kResultNoReply;
}

// Drives nRESET alone: the level goes into bit 7 of the output byte and the select mask names just
// that pin. The four zero bytes are the wait time, so the probe doesn't wait for the pin to
// settle.
std::vector<uint8_t> SwjPinsRequest::Encode() const {
    return {dap::kSwjPins, static_cast<uint8_t>((level & 1) << 7), dap::kPinNReset, 0, 0, 0, 0};
}

uint32_t SwjPinsRequest::Decode(std::span<const uint8_t> reply) const {
    if (!Echoes(reply, dap::kSwjPins, 2)) {
        return kResultNoReply;
    }
    uint8_t pins = reply[1];
    if (((pins >> 7) & 1u) == static_cast<unsigned>(level & 1)) {
        return kResultOk;
    }
    // The pin did not follow the requested level, so the pin byte itself is the error word. A byte
    // of 0 would read as success and is replaced: level 1 with pins 0x03 returns 3, while level 1
    // with pins 0x00 returns kResultTransferClass.
    return pins != 0 ? pins : kResultTransferClass;
}

std::vector<uint8_t> SwjClockRequest::Encode() const {
    std::vector<uint8_t> out{dap::kSwjClock};
    PutU32(out, hz);
    return out;
}

uint32_t SwjClockRequest::Decode(std::span<const uint8_t> reply) {
    return StatusOf(reply, dap::kSwjClock);
}

std::vector<uint8_t> SwjSequenceRequest::Encode() const {
    std::vector<uint8_t> out{dap::kSwjSequence, static_cast<uint8_t>(bitCount)};  // 256 is sent as 0
    // Rounds up to whole bytes, so 12 bits take 2 bytes and 256 bits take 32. If the caller
    // supplied fewer bytes, the rest are sent as zero; surplus bytes are left out.
    size_t bytes = (bitCount + 7) / 8;
    for (size_t i = 0; i < bytes; ++i) {
        out.push_back(i < bits.size() ? bits[i] : 0);
    }
    return out;
}

uint32_t SwjSequenceRequest::Decode(std::span<const uint8_t> reply) {
    return StatusOf(reply, dap::kSwjSequence);
}

std::vector<uint8_t> SwdConfigureRequest::Encode() const {
    // Turnaround fills bits 0 and 1 and the data phase flag is bit 2, so turnaround 1 with data
    // phase 1 gives 5. Higher bits of either argument are masked off.
    return {dap::kSwdConfigure, static_cast<uint8_t>(((dataPhase & 1u) << 2) | (turnaround & 3u))};
}

uint32_t SwdConfigureRequest::Decode(std::span<const uint8_t> reply) {
    return StatusOf(reply, dap::kSwdConfigure);
}

// The count byte is followed by one instruction register length per device, in the order given.
std::vector<uint8_t> JtagConfigureRequest::Encode() const {
    std::vector<uint8_t> out(2 + irLengths.size());
    out[0] = dap::kJtagConfigure;
    out[1] = static_cast<uint8_t>(irLengths.size());
    std::copy(irLengths.begin(), irLengths.end(), out.begin() + 2);
    return out;
}

uint32_t JtagConfigureRequest::Decode(std::span<const uint8_t> reply) {
    return StatusOf(reply, dap::kJtagConfigure);
}

std::vector<uint8_t> BlockReadRequest::Encode() const {
    std::vector<uint8_t> out{dap::kTransferBlock, 0};
    PutU16(out, static_cast<uint16_t>(words.size()));
    out.push_back(request | dap::kReqRnW);
    return out;
}

// Fills the caller's span although the method is const, since the span only refers to the words.
// Both checks come before the first store, so a rejected reply leaves the whole span unchanged.
uint32_t BlockReadRequest::Decode(std::span<const uint8_t> reply) const {
    if (uint32_t w = CheckBlockReply(reply, words.size())) {
        return w;
    }
    if (reply.size() < kBlockReplyHeaderBytes + 4 * words.size()) {
        return kResultNoReply;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        words[i] = GetU32(reply, kBlockReplyHeaderBytes + 4 * i);
    }
    return kResultOk;
}

std::vector<uint8_t> BlockWriteRequest::Encode() const {
    std::vector<uint8_t> out{dap::kTransferBlock, 0};
    PutU16(out, static_cast<uint16_t>(words.size()));
    // Clears the read bit whatever the caller passed, as the words that follow make sense only for
    // a write.
    out.push_back(static_cast<uint8_t>(request & ~dap::kReqRnW));
    for (uint32_t word : words) {
        PutU32(out, word);
    }
    return out;
}

uint32_t BlockWriteRequest::Decode(std::span<const uint8_t> reply) const {
    return CheckBlockReply(reply, words.size());
}

// All or nothing: every check precedes the first store, so the queued items get their data only if
// the whole packet succeeded. The reply holds words for plain reads alone, in request order, which
// is why reads lists just those items.
uint32_t TransferPacketRequest::Decode(std::span<const uint8_t> reply) const {
    if (!Echoes(reply, dap::kTransfer, kTransferHeaderBytes) || reply[1] > transfers) {
        return kResultNoReply;  // a count above the one asked for: another request's reply
    }
    if (reply[2] != kAckOk) {
        return AckFailure(reply[2]);
    }
    if (reply[1] < transfers) {
        return kAckNone;
    }
    if (reply.size() < kTransferHeaderBytes + 4 * reads.size()) {
        return kResultNoReply;
    }
    for (size_t i = 0; i < reads.size(); ++i) {
        reads[i]->data = GetU32(reply, kTransferHeaderBytes + 4 * i);
    }
    return kResultOk;
}

std::vector<uint8_t> CountedTransferRequest::Encode() const {
    return EncodeTransfer(items);
}

// The item count travels in one byte, so a list must stay within 255 items. The packet limit is
// not checked here; callers size the list first.
std::vector<uint8_t> EncodeTransfer(std::span<const TransferItem> items) {
    std::vector<uint8_t> out{dap::kTransfer, 0, static_cast<uint8_t>(items.size())};
    for (const TransferItem& item : items) {
        AppendTransfer(out, item);
    }
    return out;
}

// Unlike the packet decoder above, this one keeps partial results: the items the probe counted get
// their data and are added to *done even when the transfer then failed.
uint32_t CountedTransferRequest::Decode(std::span<const uint8_t> reply) const {
    *done = 0;
    if (!Echoes(reply, dap::kTransfer, kTransferHeaderBytes) || reply[1] > items.size()) {
        return kResultNoReply;  // a count above the one asked for: another request's reply
    }
    const size_t count = reply[1];
    size_t at = kTransferHeaderBytes;
    for (size_t i = 0; i < count; ++i) {
        TransferItem& item = items[i];
        // Writes and match reads return no word, so the read position moves on for plain reads
        // only. With items write, read, read, the two words sit right after the header at offsets
        // 0 and 4.
        if (TransferBudget::IsPlainRead(item)) {
            if (reply.size() < at + 4) {
                return kResultNoReply;
            }
            item.data = GetU32(reply, at);
            at += 4;
        }
        *done = i + 1;
    }
    if (reply[2] != kAckOk) {
        *done = std::min(*done, items.size() - 1);  // the failed transfer is never counted done
        return AckFailure(reply[2]);
    }
    return count < items.size() ? kAckNone : kResultOk;
}

uint32_t JtagSequenceRequest::Decode(std::span<const uint8_t> reply) const {
    if (uint32_t w = StatusOf(reply, dap::kJtagSequence)) {
        return w;
    }
    if (reply.size() < 2 + command.capturedBytes) {
        return kResultNoReply;
    }
    // Appends rather than assigns, so the bits of consecutive commands build up in one buffer in
    // the order sent.
    captured.insert(captured.end(), reply.begin() + 2, reply.begin() + 2 + command.capturedBytes);
    return kResultOk;
}

// The path shared by nearly all commands: encode, one exchange, decode. A failed exchange returns
// its own word and the reply is not decoded. The reply is a view that owns no bytes, so decoders
// copy out whatever the caller is to keep.
template <class Request>
uint32_t DapCommands::Run(const Request& request) {
    std::span<const uint8_t> reply;
    if (uint32_t w = exchange_.Exchange(request.Encode(), reply)) {
        return w;
    }
    return request.Decode(reply);
}

uint32_t DapCommands::Connect(uint8_t port) {
    return Run(ConnectRequest{port});
}

uint32_t DapCommands::TransferConfigure(uint8_t idleCycles, uint16_t waitRetry, uint16_t matchRetry) {
    return Run(TransferConfigureRequest{idleCycles, waitRetry, matchRetry});
}

uint32_t DapCommands::WriteRegister(uint32_t request, uint32_t value) {
    // Values of 15 and above are not sent as a register transfer but select DAP_WriteABORT, with
    // value as the abort mask. Lower values have the read bit cleared and go out as a single
    // write.
    if (request >= 15) {
        return WriteAbort(value);
    }
    return Run(SingleTransferRequest{static_cast<uint8_t>(request & ~dap::kReqRnW), value});
}

uint32_t DapCommands::ReadRegister(uint8_t request, uint32_t& value) {
    return Run(SingleTransferRequest{static_cast<uint8_t>(request | dap::kReqRnW), 0, &value});
}

uint32_t DapCommands::WriteAbort(uint32_t mask) {
    return Run(WriteAbortRequest{mask});
}

// Whole words that fit behind the block header. With 64 bytes of room a write gets (64 - 5) / 4 =
// 14 words, and a read, below, (64 - 4) / 4 = 15.
size_t DapCommands::BlockWriteWords() const {
    return (exchange_.BlockRequestBytes() - kBlockRequestHeaderBytes) / 4;
}

size_t DapCommands::BlockReadWords() const {
    return (exchange_.BlockReplyBytes() - kBlockReplyHeaderBytes) / 4;
}

uint32_t DapCommands::TransferPacket(std::span<TransferItem> items, size_t& done) {
    done = 0;
    return Run(CountedTransferRequest{items, &done});
}

// Counts how many items from the front of the list fit one packet in both directions of the
// exchange, as judged by TransferBudget; 0 means that not even the first fits.
size_t DapCommands::PacketTransfers(std::span<const TransferItem> items) const {
    return TransferBudget(RoomOf(exchange_)).TakeWhileFits(items);
}

// Sends a list of any length packet by packet and keeps done as the total over all packets. With
// 30 items at 12 per packet, a failure after 2 items of the third packet leaves done at 26.
uint32_t DapCommands::TransferPackets(std::span<TransferItem> items, size_t& done) {
    done = 0;
    while (done < items.size()) {
        const size_t count = PacketTransfers(items.subspan(done));
        // Without this test a count of 0 would leave done unchanged and the loop would not end. A
        // packet that returns OK has all its items done, so otherwise the loop always advances.
        if (count == 0) {
            return kResultWriteFailed;  // a packet too small for any transfer
        }
        size_t packetDone = 0;
        const uint32_t w = TransferPacket(items.subspan(done, count), packetDone);
        done += packetDone;
        if (w != kResultOk) {
            return w;
        }
    }
    return kResultOk;
}

// Clears the debug port's errors and runs the transfers in a single exchange by wrapping both in
// DAP_ExecuteCommands. The wrapper and the abort put 2 + 6 = 8 bytes in front of the transfer, and
// the size is not checked here, so the caller must leave room for them. abortWord reports the
// abort on its own; the return value is that of the transfers.
uint32_t DapCommands::AbortAndTransfer(uint32_t mask, std::span<TransferItem> items, uint32_t& abortWord,
                                       size_t& done) {
    constexpr size_t kListHeaderBytes = 2;  // DAP_ExecuteCommands and its count
    constexpr size_t kAbortReplyBytes = 2;
    done = 0;
    std::vector<uint8_t> request{dap::kExecuteCommands, 2};
    const std::vector<uint8_t> abort = WriteAbortRequest{mask}.Encode();
    const std::vector<uint8_t> transfer = EncodeTransfer(items);
    request.insert(request.end(), abort.begin(), abort.end());
    request.insert(request.end(), transfer.begin(), transfer.end());
    std::span<const uint8_t> reply;
    if (uint32_t w = exchange_.Exchange(request, reply)) {
        abortWord = w;
        return w;
    }
    // A reply to some other command counts as zero commands executed, which makes both results
    // kResultNoReply. The subspan below is clamped because taking more than the reply holds would
    // be undefined.
    const size_t executed = Echoes(reply, dap::kExecuteCommands, kListHeaderBytes) ? reply[1] : 0;
    reply = reply.subspan(std::min(reply.size(), kListHeaderBytes));
    abortWord = executed >= 1 ? WriteAbortRequest::Decode(reply) : kResultNoReply;
    // The transfer reply starts right behind the abort reply, so it can be located only if both
    // commands ran and the abort reply is there in full. done stays 0 when it is not.
    if (executed < 2 || reply.size() < kAbortReplyBytes) {
        return kResultNoReply;
    }
    return CountedTransferRequest{items, &done}.Decode(reply.subspan(kAbortReplyBytes));
}

// DAP_TransferConfigure carries all three settings at once, so the idle cycles and wait retry are
// sent again from the record. A count equal to the recorded one costs no exchange.
uint32_t DapCommands::UseMatchRetry(uint16_t retry, LinkRecord& link) {
    if (retry == link.matchRetry) {
        return kResultOk;
    }
    link.matchRetry = retry;
    return TransferConfigure(link.idleCycles, link.waitRetry, link.matchRetry);
}

// Packs items into packets until the budget is full, then sends. Unlike TransferPackets it reports
// no progress, only the first failure, after which the remaining items are not sent.
uint32_t DapCommands::TransferBatch(std::span<TransferItem> items, LinkRecord& link) {
    // The third byte is the transfer count, unknown until the packet is full, so it starts as 0
    // and flush fills it in.
    std::vector<uint8_t> packet{dap::kTransfer, 0, 0};
    std::vector<TransferItem*> reads;
    TransferBudget budget(RoomOf(exchange_));
    auto flush = [&]() -> uint32_t {
        const uint8_t transfers = static_cast<uint8_t>(budget.Taken());
        packet[2] = transfers;
        packet.resize(std::max(packet.size(), exchange_.MaxRequestBytes()), 0);  // padded to the whole packet
        uint32_t w = Run(TransferPacketRequest{packet, transfers, reads});
        // Packet, read list and budget describe the same packet and must be reset together. A
        // stale read pointer would take a word that belongs to a later item.
        packet.assign({dap::kTransfer, 0, 0});
        reads.clear();
        budget = TransferBudget(RoomOf(exchange_));
        return w;
    };
    for (auto& item : items) {
        if (item.request == kItemSetMatchRetry) {
            if (uint32_t w = UseMatchRetry(static_cast<uint16_t>(item.data), link)) {
                return w;
            }
            continue;
        }
        if (!budget.Take(item)) {
            if (budget.Taken() == 0) {
                return kResultWriteFailed;  // a packet too small for any transfer
            }
            if (uint32_t w = flush()) {
                return w;
            }
            // Charges the item to the fresh budget. Without this it would be appended to the
            // packet but missing from the transfer count.
            budget.Take(item);
        }
        AppendTransfer(packet, item);
        if (TransferBudget::IsPlainRead(item)) {
            // The pointer refers to the caller's own item, which stays put while the batch runs,
            // so the decoder can write the value straight into it.
            reads.push_back(&item);
        }
    }
    return budget.Taken() > 0 ? flush() : kResultOk;
}

// Each round reads into the front of the span and then drops that part, so the data lands in the
// caller's memory without a copy in between. With 15 words per command, 40 words take rounds of
// 15, 15 and 10. Words from rounds before a failure stay filled in.
uint32_t DapCommands::ReadBlock(uint8_t request, std::span<uint32_t> words) {
    while (!words.empty()) {
        size_t n = std::min(words.size(), BlockReadWords());
        if (uint32_t w = Run(BlockReadRequest{request, words.first(n)})) {
            return w;
        }
        words = words.subspan(n);
    }
    return kResultOk;
}

// Splits like ReadBlock but by the request size, as here the words travel to the probe. An empty
// span sends nothing and succeeds.
uint32_t DapCommands::WriteBlock(uint8_t request, std::span<const uint32_t> words) {
    const size_t perCommand = BlockWriteWords();
    while (!words.empty()) {
        size_t n = std::min(words.size(), perCommand);
        const BlockWriteRequest command{request, words.first(n)};
        platform::SleepMs(0);
        if (uint32_t w = Run(command)) {
            return w;
        }
        words = words.subspan(n);
    }
    return kResultOk;
}

uint32_t DapCommands::SwjPins(int level) {
    return Run(SwjPinsRequest{level});
}

uint32_t DapCommands::SwjClock(uint32_t hz) {
    return Run(SwjClockRequest{hz});
}

uint32_t DapCommands::SwjSequence(uint32_t bitCount, std::span<const uint8_t> bits) {
    return Run(SwjSequenceRequest{bitCount, std::vector<uint8_t>(bits.begin(), bits.end())});
}

// For sequences written most significant bit first, since the probe shifts each byte out from bit
// 0. Only the bits within a byte turn round, not the byte order: 4 bits from 0xA0 become 0x05 and
// leave as 1, 0, 1, 0.
uint32_t DapCommands::SwjSequenceReversed(uint32_t bitCount, std::span<const uint8_t> bits) {
    std::vector<uint8_t> reversed(bits.begin(), bits.end());
    std::transform(reversed.begin(), reversed.end(), reversed.begin(), ReverseBits);
    return SwjSequence(bitCount, reversed);
}

uint32_t DapCommands::SwdConfigure(uint8_t turnaround, uint8_t dataPhase) {
    return Run(SwdConfigureRequest{turnaround, dataPhase});
}

uint32_t DapCommands::JtagConfigure(std::span<const uint8_t> irLengths) {
    return Run(JtagConfigureRequest{std::vector<uint8_t>(irLengths.begin(), irLengths.end())});
}

// Splits the list into commands that fit the packet limits both ways. captured is emptied first
// and then grows command by command, so after a failure it holds the bits of the commands that
// succeeded.
uint32_t DapCommands::JtagSequence(const JtagSequenceList& list, std::vector<uint8_t>& captured) {
    captured.clear();
    for (const auto& command :
         PackJtagSequences(list, exchange_.MaxRequestBytes(), exchange_.MaxReplyBytes())) {
        if (uint32_t w = Run(JtagSequenceRequest{command, captured})) {
            return w;
        }
    }
    return kResultOk;
}

}  // namespace qz::probe
