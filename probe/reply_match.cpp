#include "probe/reply_match.h"

namespace qz::probe {

namespace {
constexpr uint8_t kTransfer = 0x05;
constexpr uint8_t kTransferBlock = 0x06;
constexpr uint8_t kQueueCommands = 0x7E;
constexpr uint8_t kExecuteCommands = 0x7F;
// A probe answers a command it does not know with this byte instead of the echo.
constexpr uint8_t kInvalidCommand = 0xFF;
constexpr uint8_t kAckOk = 0x01;
}  // namespace

ExpectedReply ExpectedReplyOf(std::span<const uint8_t> request) {
    ExpectedReply expected;
    if (request.empty()) {
        return expected;  // a request of no bytes goes out as zeros: DAP_Info
    }
    expected.command = request[0];
    if (request[0] == kTransfer && request.size() >= 3) {
        expected.counted = true;
        expected.transfers = request[2];
    } else if (request[0] == kTransferBlock && request.size() >= 4) {
        expected.counted = true;
        expected.transfers = static_cast<uint16_t>(request[2] | request[3] << 8);
    }
    return expected;
}

bool ExpectedReply::Matches(std::span<const uint8_t> reply) const {
    if (reply.empty()) {
        return false;
    }
    const uint8_t echo = reply[0];
    if (echo == kInvalidCommand) {
        return true;
    }
    if (echo != command && !(command == kQueueCommands && echo == kExecuteCommands)) {
        return false;
    }
    if (!counted) {
        return true;
    }
    // DAP_Transfer: echo, count, acknowledge; DAP_TransferBlock: echo, count (two bytes), acknowledge.
    const size_t ackAt = command == kTransfer ? 2 : 3;
    if (reply.size() <= ackAt) {
        return true;  // too short to judge here: the command's own check refuses it
    }
    const uint16_t done = command == kTransfer ? reply[1] : static_cast<uint16_t>(reply[1] | reply[2] << 8);
    if (done > transfers) {
        return false;
    }
    return reply[ackAt] != kAckOk || done == transfers;
}

}  // namespace qz::probe
