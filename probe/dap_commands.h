// CMSIS-DAP commands as small typed requests: each encodes its request bytes (command byte
// first) and decodes its reply (echo byte first) into a result word. `DapCommands` runs every
// one of them through the same exchange-then-decode step, and holds the batching and splitting
// of transfers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "probe/dap_exchange.h"
#include "probe/jtag_sequence.h"
#include "probe/link_record.h"

namespace qz::probe {

namespace dap {
inline constexpr uint8_t kConnect = 0x02;
inline constexpr uint8_t kTransferConfigure = 0x04;
inline constexpr uint8_t kTransfer = 0x05;
inline constexpr uint8_t kTransferBlock = 0x06;
inline constexpr uint8_t kWriteAbort = 0x08;
inline constexpr uint8_t kSwjPins = 0x10;
inline constexpr uint8_t kSwjClock = 0x11;
inline constexpr uint8_t kSwjSequence = 0x12;
inline constexpr uint8_t kSwdConfigure = 0x13;
inline constexpr uint8_t kJtagSequence = 0x14;
inline constexpr uint8_t kJtagConfigure = 0x15;
inline constexpr uint8_t kExecuteCommands = 0x7F;

// Transfer request byte.
inline constexpr uint8_t kReqApNDp = 0x01;
inline constexpr uint8_t kReqRnW = 0x02;
inline constexpr uint8_t kReqValueMatch = 0x10;
inline constexpr uint8_t kReqMatchMask = 0x20;

inline constexpr uint8_t kPinNReset = 0x80;
}  // namespace dap

struct ConnectRequest {
    uint8_t port;
    std::vector<uint8_t> Encode() const;
    // 0 when the probe names the port it connected; port 0 (not connected) gives
    // kResultConnectRefused.
    static uint32_t Decode(std::span<const uint8_t> reply);
};

struct TransferConfigureRequest {
    uint8_t idleCycles;
    uint16_t waitRetry;
    uint16_t matchRetry;
    std::vector<uint8_t> Encode() const;
    static uint32_t Decode(std::span<const uint8_t> reply);  // 0 or 0x1017
};

// DAP_Transfer of one register access.
struct SingleTransferRequest {
    uint8_t request;  // RnW decides read or write
    uint32_t data = 0;
    uint32_t* readValue = nullptr;  // where a read's value goes
    std::vector<uint8_t> Encode() const;
    // 0 when one transfer was acknowledged OK; else the acknowledge byte (7 for an empty one).
    static uint32_t Decode(std::span<const uint8_t> reply, uint32_t* readValue);
    uint32_t Decode(std::span<const uint8_t> reply) const { return Decode(reply, readValue); }
};

struct WriteAbortRequest {
    uint32_t mask;
    std::vector<uint8_t> Encode() const;
    static uint32_t Decode(std::span<const uint8_t> reply);
};

struct SwjPinsRequest {
    int level;  // nRESET low (0) or high (1)
    std::vector<uint8_t> Encode() const;
    // 0 when nRESET reads back at the level; else the pin byte, or 0x20000000 when it is 0.
    uint32_t Decode(std::span<const uint8_t> reply) const;
};

struct SwjClockRequest {
    uint32_t hz;
    std::vector<uint8_t> Encode() const;
    static uint32_t Decode(std::span<const uint8_t> reply);  // status byte (0xFF refused)
};

struct SwjSequenceRequest {
    uint32_t bitCount;  // 1 to 256; 256 travels as 0
    std::vector<uint8_t> bits;
    std::vector<uint8_t> Encode() const;
    static uint32_t Decode(std::span<const uint8_t> reply);  // status byte
};

struct SwdConfigureRequest {
    uint8_t turnaround;
    uint8_t dataPhase;
    std::vector<uint8_t> Encode() const;
    static uint32_t Decode(std::span<const uint8_t> reply);  // status byte (0xFF refused)
};

struct JtagConfigureRequest {
    std::vector<uint8_t> irLengths;
    std::vector<uint8_t> Encode() const;
    static uint32_t Decode(std::span<const uint8_t> reply);  // status byte
};

// DAP_TransferBlock reading words.size() words (at most DapCommands::BlockReadWords()) into `words`.
struct BlockReadRequest {
    uint8_t request;
    std::span<uint32_t> words;
    std::vector<uint8_t> Encode() const;
    // 0 when every word came back acknowledged OK; the words are written only then.
    uint32_t Decode(std::span<const uint8_t> reply) const;
};

// DAP_TransferBlock writing `words` (as many as one command takes).
struct BlockWriteRequest {
    uint8_t request;
    std::span<const uint32_t> words;
    std::vector<uint8_t> Encode() const;
    // 0 when every word was acknowledged OK.
    uint32_t Decode(std::span<const uint8_t> reply) const;
};

// One DAP_JTAG_Sequence command as PackJtagSequences cut it; the captured TDO bytes of its
// capturing fields are appended to `captured`.
struct JtagSequenceRequest {
    const JtagCommand& command;
    std::vector<uint8_t>& captured;
    const std::vector<uint8_t>& Encode() const { return command.request; }
    uint32_t Decode(std::span<const uint8_t> reply) const;
};

// One entry of a transfer batch, as callers fill it.
struct TransferItem {
    uint32_t request;  // low byte the request; flags below
    uint32_t data;     // write data, match value, or the value read back
};
inline constexpr uint32_t kItemRead = 0x10000;
inline constexpr uint32_t kItemReadMatch = 0x30000;
// Not a transfer: sets the match-retry count of the link to the item's data word.
inline constexpr uint32_t kItemSetMatchRetry = 0x11;

// One DAP_Transfer packet of a batch, header and items padded to the whole packet; the data
// words of its plain reads go back into `reads`, in order.
struct TransferPacketRequest {
    const std::vector<uint8_t>& packet;
    uint8_t transfers;
    std::span<TransferItem*> reads;
    const std::vector<uint8_t>& Encode() const { return packet; }
    // 0 when all `transfers` were acknowledged OK; else the acknowledge byte (7 for too few).
    uint32_t Decode(std::span<const uint8_t> reply) const;
};

// A DAP_Transfer command of the items (no match-retry items).
std::vector<uint8_t> EncodeTransfer(std::span<const TransferItem> items);

// One DAP_Transfer of at most one packet's transfers that reports how far it got: the read items
// among the transfers done get their data even when a later transfer failed.
struct CountedTransferRequest {
    std::span<TransferItem> items;
    size_t* done;
    std::vector<uint8_t> Encode() const;
    // 0 when all were acknowledged OK; else the acknowledge byte (7 for too few).
    uint32_t Decode(std::span<const uint8_t> reply) const;
};

// Maps each byte to the byte with its bit order reversed.
uint8_t ReverseBits(uint8_t b);

class DapCommands {
public:
    explicit DapCommands(DapExchange& exchange) : exchange_(exchange) {}

    uint32_t Connect(uint8_t port);
    uint32_t TransferConfigure(uint8_t idleCycles, uint16_t waitRetry, uint16_t matchRetry);
    // A register index of 15 or more writes ABORT with the value; below, it is the request byte.
    uint32_t WriteRegister(uint32_t request, uint32_t value);
    uint32_t ReadRegister(uint8_t request, uint32_t& value);
    uint32_t WriteAbort(uint32_t mask);
    // Runs the items in packets of as many transfers as the transfer budget lets in; read results
    // go back into the items.
    uint32_t TransferBatch(std::span<TransferItem> items, LinkRecord& link);
    // One packet of plain transfers (no match-retry items, as many as the transfer budget lets in); `done`
    // counts the transfers acknowledged OK.
    uint32_t TransferPacket(std::span<TransferItem> items, size_t& done);
    // Plain transfers (no match-retry items) in packets filled to the probe's packet size, until
    // one fails; `done` counts the transfers acknowledged OK, across the packets.
    uint32_t TransferPackets(std::span<TransferItem> items, size_t& done);
    // DAP_WriteABORT of `mask` and a DAP_Transfer of `items` (one packet's worth) in one
    // DAP_ExecuteCommands packet. `abortWord` is what WriteAbort would answer; the transfers are
    // answered as TransferPacket answers them.
    uint32_t AbortAndTransfer(uint32_t mask, std::span<TransferItem> items, uint32_t& abortWord,
                              size_t& done);
    // Sends DAP_TransferConfigure with `retry` as the match retry count when the link has another.
    uint32_t UseMatchRetry(uint16_t retry, LinkRecord& link);
    uint32_t ReadBlock(uint8_t request, std::span<uint32_t> words);
    uint32_t WriteBlock(uint8_t request, std::span<const uint32_t> words);
    uint32_t SwjPins(int level);
    uint32_t SwjClock(uint32_t hz);
    uint32_t SwjSequence(uint32_t bitCount, std::span<const uint8_t> bits);
    uint32_t SwjSequenceReversed(uint32_t bitCount, std::span<const uint8_t> bits);
    uint32_t SwdConfigure(uint8_t turnaround, uint8_t dataPhase);
    uint32_t JtagConfigure(std::span<const uint8_t> irLengths);
    // Sends the fields in as many commands as they need; `captured` receives the TDO bytes of
    // every capturing field in field order.
    uint32_t JtagSequence(const JtagSequenceList& list, std::vector<uint8_t>& captured);

    DapExchange& Exchange() { return exchange_; }

    // How many of `items`, from the first, fit one DAP_Transfer packet of the probe.
    size_t PacketTransfers(std::span<const TransferItem> items) const;
    // Words per DAP_TransferBlock command: blocks fill the packet the probe takes and answers in.
    size_t BlockWriteWords() const;
    size_t BlockReadWords() const;

private:
    // The one way a command goes out: exchange its request, then decode its reply; a failed
    // exchange's word (0x300, 0x400) passes unchanged.
    template <class Request>
    uint32_t Run(const Request& request);

    DapExchange& exchange_;
};

}  // namespace qz::probe
