/*
 * Sizes, encodes and decodes packets that carry one or several probe commands. RequestBytes and
 * ReplyBytes size a single command, without the command list header. EncodeStreamPacket lays the
 * commands out in order, and DecodeStreamPacket walks the reply in the same order, stopping at the
 * first failure. Both need the same command list and direction, because the end of each reply is
 * computed from them.
 */
#include "probe/arm_block_stream.h"

#include "probe/dap_result.h"
#include "probe/le_bytes.h"

namespace qz::probe {

namespace {

constexpr size_t kTransferHeader = TransferBudget::kHeaderBytes;
constexpr size_t kBlockRequestHeader = 5;
constexpr size_t kBlockReplyHeader = 4;

// Decodes one DAP_Transfer reply at the front of `reply`; `used` is its length.
uint32_t DecodeTransfer(StreamCommand& command, std::span<const uint8_t> reply, size_t& used, size_t& done) {
    CountedTransferRequest request{command.items, &done};
    const uint32_t w = request.Decode(reply);
    used = kTransferHeader;
    if (reply.size() >= kTransferHeader) {
        // The reply's own count is capped at the items sent, so a wrong count cannot index past
        // them.
        const size_t count = std::min<size_t>(reply[1], command.items.size());
        for (size_t i = 0; i < count; ++i) {
            used += TransferBudget::ReplyBytes(command.items[i]);
        }
    }
    return w;
}

// Decodes one DAP_TransferBlock reply at the front of `reply`; `used` is its length.
uint32_t DecodeBlock(const StreamCommand& command, bool read, std::span<const uint8_t> reply, size_t& used,
                     std::span<uint32_t> words) {
    used = kBlockReplyHeader;
    if (reply.size() < kBlockReplyHeader || reply[0] != dap::kTransferBlock) {
        return kResultNoReply;
    }
    // The count is little-endian: bytes 0x2C 0x01 mean 300 words.
    const size_t count = reply[1] | reply[2] << 8;
    if (count > command.words) {
        return kResultNoReply;  // a count above the one asked for: another request's reply
    }
    if (read) {
        used += 4 * count;
    }
    if (reply[3] != kAckOk) {
        // Zero is the success word of a packet result, so an acknowledge byte of zero must be
        // turned into kAckNone to count as a failure.
        return reply[3] == 0 ? kAckNone : reply[3];
    }
    // An OK acknowledge with fewer words than asked for is still a failure.
    if (count < command.words) {
        return kAckNone;
    }
    if (read) {
        // Checked before the copy, so a truncated reply leaves `words` untouched.
        if (reply.size() < used) {
            return kResultNoReply;
        }
        for (size_t i = 0; i < command.words; ++i) {
            words[command.firstWord + i] = GetU32(reply, kBlockReplyHeader + 4 * i);
        }
    }
    return kResultOk;
}

}  // namespace

size_t RequestBytes(const StreamCommand& command, bool read) {
    if (command.kind == StreamCommand::Kind::Block) {
        // A write of 16 words takes 5 + 64 = 69 request bytes; a read of any length takes 5, its
        // data being in the reply.
        return kBlockRequestHeader + (read ? 0 : 4 * command.words);
    }
    size_t bytes = kTransferHeader;
    for (const TransferItem& item : command.items) {
        bytes += TransferBudget::RequestBytes(item);
    }
    return bytes;
}

size_t ReplyBytes(const StreamCommand& command, bool read) {
    if (command.kind == StreamCommand::Kind::Block) {
        return kBlockReplyHeader + (read ? 4 * command.words : 0);
    }
    size_t bytes = kTransferHeader;
    for (const TransferItem& item : command.items) {
        bytes += TransferBudget::ReplyBytes(item);
    }
    return bytes;
}

std::vector<uint8_t> EncodeStreamPacket(std::span<const StreamCommand> commands, uint8_t blockRequest,
                                        bool read, std::span<const uint32_t> words) {
    std::vector<uint8_t> out;
    // A lone command goes without the list header, and DecodeStreamPacket applies the same size
    // test to decide whether to expect one.
    if (commands.size() > 1) {
        out = {dap::kExecuteCommands, static_cast<uint8_t>(commands.size())};
    }
    for (const StreamCommand& command : commands) {
        if (command.kind != StreamCommand::Kind::Block) {
            const std::vector<uint8_t> bytes = EncodeTransfer(command.items);
            out.insert(out.end(), bytes.begin(), bytes.end());
            continue;
        }
        out.push_back(dap::kTransferBlock);
        out.push_back(0);
        out.push_back(static_cast<uint8_t>(command.words));
        out.push_back(static_cast<uint8_t>(command.words >> 8));
        // `read` alone decides the direction bit, whatever `blockRequest` holds there.
        out.push_back(read ? static_cast<uint8_t>(blockRequest | dap::kReqRnW)
                           : static_cast<uint8_t>(blockRequest & ~dap::kReqRnW));
        if (!read) {
            for (size_t i = 0; i < command.words; ++i) {
                // `firstWord` indexes the whole transfer's words, so blocks in different packets
                // share one span.
                PutU32(out, words[command.firstWord + i]);
            }
        }
    }
    return out;
}

StreamPacketResult DecodeStreamPacket(std::span<StreamCommand> commands, bool read,
                                      std::span<const uint8_t> reply, std::span<uint32_t> words) {
    StreamPacketResult result;
    size_t executed = commands.size();
    if (commands.size() > 1) {
        if (reply.size() < kCommandListHeaderBytes || reply[0] != dap::kExecuteCommands) {
            result.word = kResultNoReply;
            return result;
        }
        // The probe may report fewer commands than were sent; the first one beyond that number is
        // answered as having no reply.
        executed = std::min<size_t>(reply[1], commands.size());
        reply = reply.subspan(kCommandListHeaderBytes);
    }
    for (size_t i = 0; i < commands.size(); ++i) {
        result.transfersDone = 0;  // only the failed command's count stands
        if (i >= executed) {
            result.word = kResultNoReply;
            return result;
        }
        StreamCommand& command = commands[i];
        size_t used = 0;
        uint32_t w = kResultOk;
        if (command.kind == StreamCommand::Kind::Block) {
            w = DecodeBlock(command, read, reply, used, words);
        } else {
            w = DecodeTransfer(command, reply, used, result.transfersDone);
        }
        // `completed` now equals the index of the failed command: if the second of three fails, it
        // is 1, and the third reply is not decoded.
        if (w != kResultOk) {
            result.word = w;
            return result;
        }
        // Guards the subspan below, which must not start past the end of the reply.
        if (used > reply.size()) {
            result.word = kResultNoReply;
            return result;
        }
        reply = reply.subspan(used);
        result.completed = i + 1;
    }
    return result;
}

}  // namespace qz::probe
