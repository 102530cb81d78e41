// The room of one DAP_Transfer command: the request and reply bytes the probe takes and answers
// in, and its count byte. Every builder of a DAP_Transfer asks the budget what still fits, so the
// rule lives here once; a queue that keeps several commands in flight plans with it too.
#pragma once

#include <cstddef>
#include <span>

#include "probe/dap_commands.h"
#include "probe/dap_exchange.h"

namespace qz::probe {

// Request and reply room, in bytes, of one packet (a single command or DAP_ExecuteCommands).
struct PacketRoom {
    size_t request;
    size_t reply;
};

// The room the probe gives the commands that carry transfers and blocks.
inline PacketRoom RoomOf(const DapExchange& exchange) {
    return {exchange.BlockRequestBytes(), exchange.BlockReplyBytes()};
}

class TransferBudget {
public:
    static constexpr size_t kMaxTransfers = 255;  // the count byte
    static constexpr size_t kHeaderBytes = 3;     // command, DAP index, count (reply: command, count, ack)

    explicit TransferBudget(PacketRoom room) : room_(room) {}

    // A plain read sends its request byte and brings a word; a write or a match read sends the
    // request byte and a word and brings nothing.
    static bool IsPlainRead(const TransferItem& item) { return (item.request & kItemReadMatch) == kItemRead; }
    static size_t RequestBytes(const TransferItem& item) { return IsPlainRead(item) ? 1 : 5; }
    static size_t ReplyBytes(const TransferItem& item) { return IsPlainRead(item) ? 4 : 0; }

    // Whether `items` fit behind what is already taken.
    bool Fits(std::span<const TransferItem> items) const;
    // Takes all of `items` when they fit (true), else none.
    bool Take(std::span<const TransferItem> items);
    bool Take(const TransferItem& item) { return Take(std::span<const TransferItem>(&item, 1)); }
    // Counts `items` whether they fit or not (transfers already placed in the command).
    void Spend(std::span<const TransferItem> items);
    // Takes `items` from the first while they fit; answers how many.
    size_t TakeWhileFits(std::span<const TransferItem> items);

    size_t Taken() const { return count_; }

private:
    PacketRoom room_;
    size_t request_ = kHeaderBytes;
    size_t reply_ = kHeaderBytes;
    size_t count_ = 0;
};

}  // namespace qz::probe
