// DAP_ExecuteCommands: several commands in one packet, answered in one reply. (Packets of
// DAP_QueueCommands are held by ProbeFirmware::Receive and run through this handler.)
#include "sim/firmware/command_lengths.h"
#include "sim/firmware/firmware_modules.h"
#include "sim/firmware/probe_firmware.h"

namespace qz::sim {

namespace {

// Count, then the commands back to back. Reply: echo, the number of commands carried out,
// then their replies back to back. A command cut off by the packet's end stops the batch
// there; a nested batch answers 0xFF as an unknown command does. Each reply gets only the
// room the ones before it left.
void DapExecuteCommands(ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
    reply.Put8(kDapExecuteCommands);
    reply.Put8(0);
    if (request.size() < 2) {
        return;
    }
    const uint8_t count = request[1];
    std::span<const uint8_t> rest = request.subspan(2);
    uint8_t done = 0;
    while (done < count) {
        const std::optional<size_t> length = CommandRequestLength(rest);
        if (!length || reply.Size() >= reply.Capacity()) {
            break;
        }
        const std::span<const uint8_t> command = rest.first(*length);
        rest = rest.subspan(*length);
        const bool nested = command[0] == kDapQueueCommands || command[0] == kDapExecuteCommands;
        const DapHandler* handler = nested ? nullptr : fw.Commands().Find(command[0]);
        DapReply inner(reply.Capacity() - reply.Size());
        if (handler == nullptr) {
            inner.Put8(kDapInvalid);
        } else {
            (*handler)(fw, command, inner);
        }
        reply.PutBytes(inner.Bytes());
        ++done;
    }
    reply.Bytes()[1] = done;
}

}  // namespace

void RegisterBatchCommands(CommandTable& table) {
    table.Register(kDapExecuteCommands, &DapExecuteCommands);
}

}  // namespace qz::sim
