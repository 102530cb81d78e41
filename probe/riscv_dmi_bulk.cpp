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

int Riscv_CustomProtocol::DmiAccess(uint32_t address, uint32_t& data, uint32_t op) {
    std::vector<uint8_t> fields{kProbeCmdDmiAccess};
    PutLe(fields, address, 2);
    fields.push_back(static_cast<uint8_t>(op));
    PutLe(fields, 4, 2);
    if (op == kDmiOpWrite) {
        PutLe(fields, data, 4);
    }
    std::span<const uint8_t> reply;
    if (ProbeVendorCommand(session_, fields, reply) != kResultOk) {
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
    if (ProbeVendorCommand(session_, fields, reply) != kResultOk) {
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

size_t Riscv_CustomProtocol::DmiBatch(std::span<DmiOp> ops, DmiBatchRule) {
    size_t done = 0;
    while (done < ops.size() && DmiAccess(ops[done].address, ops[done].data, ops[done].op) == 1) {
        ++done;
    }
    return done;
}

}  // namespace qz::probe
