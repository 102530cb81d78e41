// Word blocks packed into as few packets as the probe allows: the set-up transfers (CSW change,
// TAR at each 1 KB boundary) ride in front of the block they precede, several blocks share a
// DAP_ExecuteCommands packet, and the closing CTRL/STAT read rides behind the last one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "probe/dap_commands.h"
#include "probe/transfer_budget.h"

namespace qz::probe {

// One command of a packet: set-up transfers, or a block of words, or the CTRL/STAT read.
struct StreamCommand {
    enum class Kind : uint8_t { Setup, Block, CtrlStat } kind;
    std::vector<TransferItem> items;  // Setup and CtrlStat
    size_t firstWord = 0;             // Block
    size_t words = 0;                 // Block
};

inline constexpr size_t kCommandListHeaderBytes = 2;  // DAP_ExecuteCommands and its count

// Bytes a command takes in the request and in the reply of a packet.
size_t RequestBytes(const StreamCommand& command, bool read);
size_t ReplyBytes(const StreamCommand& command, bool read);

// The request of one packet: the single command as itself, several inside DAP_ExecuteCommands.
std::vector<uint8_t> EncodeStreamPacket(std::span<const StreamCommand> commands, uint8_t blockRequest,
                                        bool read, std::span<const uint32_t> words);

// Outcome of a packet: how many commands completed, and the word of the first that did not
// (a transfer acknowledge, 0x300 for a reply too short or missing).
struct StreamPacketResult {
    size_t completed = 0;
    uint32_t word = 0;
    size_t transfersDone = 0;  // of the failed Setup or CtrlStat command
};

// Decodes the reply: the read items of Setup and CtrlStat commands get their data, read blocks
// that completed are copied into `words`.
StreamPacketResult DecodeStreamPacket(std::span<StreamCommand> commands, bool read,
                                      std::span<const uint8_t> reply, std::span<uint32_t> words);

}  // namespace qz::probe
