// The bulk carrier: the probe firmware performs DMI accesses and DTM scans on vendor commands.
#include <algorithm>
#include <vector>

#include "probe/dap_result.h"
#include "probe/jtag_chain.h"
#include "probe/result_words.h"
#include "probe/riscv_dmi.h"

namespace qz::probe {

namespace {

constexpr size_t kReplyHeader = 2;  // echo, status

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

uint32_t GetLe32(std::span<const uint8_t> bytes) {
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

uint32_t ProbeVendorCommand(DebugSession& session, std::span<const uint8_t> fields,
                            std::span<const uint8_t>& reply) {
    if (session.exchange == nullptr) {
        return kResultWriteFailed | kResultTransferClass;
    }
    std::vector<uint8_t> request(session.exchange->MaxRequestBytes(), 0xFF);
    if (fields.size() > request.size()) {
        return kResultBadArgument;
    }
    std::copy(fields.begin(), fields.end(), request.begin());
    if (uint32_t e = session.exchange->Exchange(request, reply)) {
        return e | kResultTransferClass;
    }
    if (reply.size() < kReplyHeader) {
        return kResultNoReply | kResultTransferClass;
    }
    return reply[1] != 0 ? (reply[1] | kResultTransferClass) : kResultOk;
}

bool LoadDtmInstruction(DebugSession& session, uint32_t instruction) {
    RiscvModuleState& riscv = session.riscv;
    if (riscv.lastDtmInstruction == instruction) {
        return true;
    }
    bool loaded = false;
    if (session.exchange != nullptr && session.exchange->IsBulk()) {
        std::vector<uint8_t> fields{kProbeCmdJtagIR};
        PutLe(fields, instruction, 4);
        std::span<const uint8_t> reply;
        loaded = ProbeVendorCommand(session, fields, reply) == kResultOk;
    } else {
        loaded = IrScan(session, instruction);
    }
    if (loaded) {
        riscv.lastDtmInstruction = instruction;
    }
    return loaded;
}

namespace {

// A DMI vendor command. The firmware may select dmi (the instruction 0xEE names) for it, so the
// DTM's instruction register is known afterwards only if it held dmi already: a dmireset must
// then load dtmcs again before it scans.
uint32_t DmiVendorCommand(DebugSession& session, std::span<const uint8_t> fields,
                          std::span<const uint8_t>& reply) {
    const uint32_t result = ProbeVendorCommand(session, fields, reply);
    if (session.riscv.lastDtmInstruction != kDtmDmi) {
        session.riscv.lastDtmInstruction = kDtmInstructionUnknown;
    }
    return result;
}

}  // namespace

int Riscv_CustomProtocol::DmiAccess(uint32_t address, uint32_t& data, uint32_t op) {
    std::vector<uint8_t> fields{kProbeCmdDmiAccess};
    PutLe(fields, address, 2);
    fields.push_back(static_cast<uint8_t>(op));
    PutLe(fields, 4, 2);
    if (op == kDmiOpWrite) {
        PutLe(fields, data, 4);
    }
    std::span<const uint8_t> reply;
    if (DmiVendorCommand(session_, fields, reply) != kResultOk) {
        return 0;
    }
    if (op == kDmiOpRead) {
        if (reply.size() < kReplyHeader + 4) {
            return 0;  // a short reply carries no value
        }
        data = GetLe32(reply.subspan(kReplyHeader));
    }
    return 1;
}

int Riscv_CustomProtocol::DmiBlockAccess(uint32_t address, std::span<uint32_t> words, uint32_t op) {
    const size_t bytes = words.size() * 4;
    if (bytes > kBulkDmiBlockBytes) {
        return 0;
    }
    std::vector<uint8_t> fields{kProbeCmdDmiBlock};
    PutLe(fields, address, 2);
    fields.push_back(static_cast<uint8_t>(op));
    PutLe(fields, static_cast<uint32_t>(bytes), 2);
    if (op == kDmiOpWrite) {
        for (uint32_t w : words) {
            PutLe(fields, w, 4);
        }
    }
    std::span<const uint8_t> reply;
    if (DmiVendorCommand(session_, fields, reply) != kResultOk) {
        return 0;
    }
    if (op == kDmiOpRead) {
        if (reply.size() < kReplyHeader + bytes) {
            return 0;
        }
        for (size_t i = 0; i < words.size(); ++i) {
            words[i] = GetLe32(reply.subspan(kReplyHeader + 4 * i));
        }
    }
    return 1;
}

bool Riscv_CustomProtocol::ScansReachDtm() const {
    const LinkRecord& link = session_.Link();
    return link.selectedDevice < link.deviceCount && session_.riscv.dmiAddressBits != 0;
}

size_t Riscv_CustomProtocol::DmiBatch(std::span<DmiOp> ops, DmiBatchRule rule) {
    if (ops.size() > 1 && ScansReachDtm()) {
        // The scans of the HID carrier, through the same DTM: a refused access holds off every
        // scan behind it, where several vendor commands in one packet would all run.
        return Riscv013_JTAG(session_).DmiBatch(ops, rule);
    }
    size_t done = 0;
    while (done < ops.size() && DmiAccess(ops[done].address, ops[done].data, ops[done].op) == 1) {
        ++done;
    }
    return done;
}

}  // namespace qz::probe
