// Memory access lists on the RISC-V back end. Where the carrier batches scans, neighbouring word
// accesses and aligned block writes go to the debug module as one DMI batch: the same DMI
// accesses in the same order as their single calls make when each command is done by its
// abstractcs read. What follows a refused access does nothing: the DTM ignores every scan behind
// a busy or failed one, and the module runs no command while cmderr is set (an access it refuses
// while busy sets it). An abstractcs read that shows neither busy nor cmderr so proves every
// access in front of it done.
#include <algorithm>
#include <limits>
#include <span>
#include <vector>

#include "probe/le_bytes.h"
#include "probe/result_words.h"
#include "probe/riscv_debug_module.h"

namespace qz::probe {

namespace {

using Kind = QZDAP_Access::Kind;
constexpr size_t kNone = std::numeric_limits<size_t>::max();
// A block longer than this goes by its single call, chunk by chunk, so that a batch's scans stay
// within a few hundred KB of host memory whatever the list holds (a ring's turn fits).
constexpr uint32_t kMaxPackedBlockBytes = 2048;
constexpr size_t kMaxPackedAccesses = 256;

bool Packable(const QZDAP_Access& access, bool fenceWanted) {
    switch (access.kind) {
        case Kind::WriteWord:
        case Kind::ReadWord:
            return true;
        case Kind::WriteBlock:
            // Unaligned ends take byte and half-word accesses, a fence its own command: single.
            return !fenceWanted && access.buffer != nullptr && access.length > 0 &&
                   access.length <= kMaxPackedBlockBytes && access.address % 4 == 0 && access.length % 4 == 0;
        default:
            return false;
    }
}

bool Clean(uint32_t abstractcs) {
    return (abstractcs & (dm::kAbstractBusy | dm::kCmderrMask)) == 0;
}

// A write that starts no work in the module (a data register with auto-execution off) needs no
// more idle than the DTM asks for; the command, abstractauto and dmcontrol writes keep theirs.
DmiOp Unpaced(DmiOp op) {
    op.unpaced = true;
    return op;
}

// The DMI accesses of a run of packable accesses and where each one's results lie.
struct PackedRun {
    std::vector<DmiOp> ops;
    std::vector<size_t> statusOp;      // the abstractcs reads, in order
    std::vector<size_t> statusAccess;  // the access (run index) each one judges
    std::vector<size_t> valueOp;       // per access: the data0 read of a word read, else kNone
    std::vector<size_t> firstOp;       // per access: its first DMI access
    std::vector<size_t> lastOp;        // per access: its last DMI access
    std::vector<bool> block;
};

}  // namespace

size_t RiscvDebugModule::PackedRunEnd(std::span<const QZDAP_Access> list, size_t at) const {
    Riscv_CustomProtocol* dmi = session_.riscv.dmiObject.get();
    size_t end = at;
    if (dmi == nullptr || !dmi->BatchesLists()) {
        return end;
    }
    while (end < list.size() && end - at < kMaxPackedAccesses &&
           Packable(list[end], session_.fenceAfterWrite)) {
        ++end;
    }
    return end;
}

size_t RiscvDebugModule::RunPackedAccesses(std::span<QZDAP_Access> list) {
    PackedRun run;
    auto status = [&](size_t access) {
        run.statusOp.push_back(run.ops.size());
        run.statusAccess.push_back(access);
        run.ops.push_back(DmiRead(dm::kAbstractcs));
    };
    for (size_t k = 0; k < list.size(); ++k) {
        const QZDAP_Access& a = list[k];
        run.firstOp.push_back(run.ops.size());
        run.valueOp.push_back(kNone);
        run.block.push_back(a.kind == Kind::WriteBlock);
        if (a.kind == Kind::WriteWord) {
            // As WriteMemoryWord: data1, data0, the command and its status read.
            run.ops.push_back(Unpaced(DmiWrite(dm::kData1, a.address)));
            run.ops.push_back(Unpaced(DmiWrite(dm::kData0, a.value)));
            run.ops.push_back(DmiWrite(dm::kCommand, AccessMemoryCommand(32, dm::kMemWrite)));
            status(k);
        } else if (a.kind == Kind::ReadWord) {
            // As ReadMemoryWord: data1, the command, its status read, then data0.
            run.ops.push_back(Unpaced(DmiWrite(dm::kData1, a.address)));
            run.ops.push_back(DmiWrite(dm::kCommand, AccessMemoryCommand(32, 0)));
            status(k);
            run.valueOp.back() = run.ops.size();
            run.ops.push_back(DmiRead(dm::kData0));
        } else {
            // As WriteMemoryBlock chunk by chunk: the first word by command, the rest by
            // auto-execution at the DTM's own pace, the status read, auto-execution off.
            const std::span<const uint8_t> bytes(a.buffer, a.length);
            uint32_t address = a.address;
            for (size_t at = 0; at < bytes.size();) {
                const size_t chunk = BlockChunk(address, bytes.size() - at, true);
                run.ops.push_back(Unpaced(DmiWrite(dm::kData1, address)));
                run.ops.push_back(Unpaced(DmiWrite(dm::kData0, GetU32(bytes, at))));
                run.ops.push_back(
                    DmiWrite(dm::kCommand, AccessMemoryCommand(32, dm::kMemWrite | dm::kMemPostincrement)));
                status(k);
                run.ops.push_back(Unpaced(DmiWrite(dm::kAbstractauto, 1)));
                for (size_t w = 4; w < chunk; w += 4) {
                    run.ops.push_back(Unpaced(DmiWrite(dm::kData0, GetU32(bytes, at + w))));
                }
                status(k);
                run.ops.push_back(DmiWrite(dm::kAbstractauto, 0));
                at += chunk;
                address += static_cast<uint32_t>(chunk);
            }
        }
        run.lastOp.push_back(run.ops.size() - 1);
        if (k > 0 && run.block[k - 1]) {
            // What follows a block (a ring's write pointer, a mailbox behind its routine) goes
            // only once the block's replies were read and judged, not ahead of them.
            run.ops[run.firstOp[k]].afterReplies = true;
        }
    }

    // A failed DMI result ends the batch (a block's word must not run twice); busy ones are
    // retried from the refused access.
    const size_t done = session_.riscv.dmiObject->DmiBatch(run.ops, DmiBatchRule{true, false});
    const size_t count = list.size();
    size_t proven = 0;  // accesses [0, proven) of the run are done
    bool allClean = true;
    for (size_t j = 0; j < run.statusOp.size() && run.statusOp[j] < done; ++j) {
        if (!Clean(run.ops[run.statusOp[j]].data)) {
            allClean = false;
            continue;
        }
        const size_t access = run.statusAccess[j];
        const bool lastStatus = j + 1 == run.statusOp.size() || run.statusAccess[j + 1] != access;
        proven = std::max(proven, lastStatus && run.lastOp[access] < done ? access + 1 : access);
    }
    bool ok = allClean && done == run.ops.size();
    if (!ok) {
        // A command was still busy, failed, or a scan was refused: once the module is idle, a
        // clean abstractcs shows that every access was taken and every command succeeded.
        uint32_t abstractcs = 0;
        const bool idle = WaitNotBusy(abstractcs);
        ok = idle && done == run.ops.size() && (abstractcs & dm::kCmderrMask) == 0;
        if (!ok) {
            bool autoOn = false;
            for (size_t k = proven; k < count; ++k) {
                autoOn = autoOn || (run.block[k] && run.firstOp[k] < done);
            }
            if (autoOn) {
                Write(dm::kAbstractauto, 0);
            }
            if (!idle || (abstractcs & dm::kCmderrMask) != 0) {
                Write(dm::kAbstractcs, dm::kCmderrMask);
            }
        }
    }
    const size_t succeeded = ok ? count : proven;
    for (size_t k = 0; k < succeeded; ++k) {
        QZDAP_Access& a = list[k];
        if (run.valueOp[k] != kNone) {
            a.value = run.ops[run.valueOp[k]].data;
        }
        a.result = kResultOk;
    }
    if (succeeded < count) {
        list[succeeded].result = kResultMissing;
    }
    return succeeded;
}

}  // namespace qz::probe
