// The HID carrier: DMI accesses shifted through the DTM's dmi register with plain JTAG scans.
// A DMI scan is [op (2 bits), data (32 bits), address (abits)], op first.
#include <algorithm>
#include <array>
#include <vector>

#include "probe/jtag_chain.h"
#include "probe/riscv_dmi.h"
#include "probe/riscv_dmi_scan.h"

namespace qz::probe {

namespace {

// Bounds the retries of one access: after this many scans without a zero result, DmiAccess gives
// up and returns 0.
constexpr int kDmiAttempts = 256;
constexpr uint32_t kDtmcsDmireset = 0x00010000;

size_t CapturedBitCount(const JtagSequenceList& list) {
    size_t bits = 0;
    for (const JtagField& f : list.Fields()) {
        if (f.capture) {
            bits += f.cycles;
        }
    }
    return bits;
}

// Sends the queue and returns every captured bit in queue order (empty on failure).
bool FlushAndGather(DebugSession& session, JtagQueue& queue, BitBuffer& bits) {
    // Copied before the flush, because the captured bits are sorted out by the fields that were
    // sent, whatever the flush leaves in the queue.
    const JtagSequenceList sent = queue.sequences;
    if (!FlushJtagQueue(session, queue)) {
        return false;
    }
    bits = GatherCapturedBits(sent, queue.captured);
    return bits.Size() >= CapturedBitCount(sent);
}

}  // namespace

// Each part goes least significant bit first. With 7 address bits the scan is 2 + 32 + 7 = 41 bits
// long. Address positions from 32 up are sent as 0, since shifting a 32-bit value that far is
// undefined.
BitBuffer DmiScanBits(uint32_t op, uint32_t data, uint32_t address, uint32_t addressBits) {
    BitBuffer bits;
    for (int i = 0; i < 2; ++i) {
        bits.Append((op >> i) & 1u);
    }
    for (int i = 0; i < 32; ++i) {
        bits.Append((data >> i) & 1u);
    }
    for (uint32_t i = 0; i < addressBits; ++i) {
        bits.Append(i < 32 && ((address >> i) & 1u));
    }
    return bits;
}

// The DTM reports an access in the capture of the scan after it, so a nop (op 0) follows and its
// capture gives the result. The access scan's own capture tells only of what ran earlier and is
// skipped.
uint32_t Riscv013_JTAG::DmiScan(uint32_t address, uint32_t data, uint32_t* readInto, uint32_t op) {
    RiscvModuleState& riscv = session_.riscv;
    if (!LoadDtmInstruction(session_, kDtmDmi)) {
        return kDmiResultFailed;
    }
    const uint32_t idle = riscv.dtmIdleCycles + (op == kDmiOpWrite ? kWriteExtraIdle : 0);
    JtagQueue queue;
    session_.jtagQueueing = true;
    DrScan(session_, DmiScanBits(op, data, address, riscv.dmiAddressBits), {}, &queue);
    IdleRun(session_, idle, &queue);
    // Captured bits queued so far, which is where the nop's capture begins: its op is at nopAt,
    // its data at nopAt + 2, hence the 34 bits required below.
    const size_t nopAt = CapturedBitCount(queue.sequences);
    DrScan(session_, DmiScanBits(0, data, address, riscv.dmiAddressBits), {}, &queue);
    IdleRun(session_, idle, &queue);
    BitBuffer bits;
    const bool sent = FlushAndGather(session_, queue, bits);
    session_.jtagQueueing = false;
    if (!sent || bits.Size() < nopAt + 34) {
        return kDmiResultFailed;
    }
    // Filled whatever the op field says, so the value counts only when the returned result is 0.
    if (readInto != nullptr) {
        *readInto = bits.Word(nopAt + 2, 32);
    }
    return bits.Word(nopAt, 2);
}

// Leaves dtmcs in the instruction register; the next DmiScan loads dmi again before it shifts.
bool Riscv013_JTAG::DmiReset() {
    if (!LoadDtmInstruction(session_, kDtmDtmcs)) {
        return false;
    }
    const uint32_t value = kDtmcsDmireset;
    const std::array<uint8_t, 4> tdi{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                     static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    std::array<uint8_t, 4> tdo{};
    return DrScan(session_, BitBuffer(tdi, 32), tdo, nullptr);
}

int Riscv013_JTAG::DmiAccess(uint32_t address, uint32_t& data, uint32_t op) {
    for (int attempt = 0; attempt < kDmiAttempts; ++attempt) {
        uint32_t read = 0;
        const uint32_t result = DmiScan(address, data, op == kDmiOpRead ? &read : nullptr, op);
        if (result == 0) {
            if (op == kDmiOpRead) {
                data = read;
            }
            return 1;
        }
        // Failed, busy, or the reserved 1: clear the sticky state and try again.
        DmiReset();
    }
    return 0;
}

int Riscv013_JTAG::DmiBlockAccess(uint32_t address, std::span<uint32_t> words, uint32_t op) {
    if (words.empty()) {
        return 1;
    }
    const bool write = op == kDmiOpWrite;
    std::vector<DmiOp> ops(words.size());
    for (size_t i = 0; i < words.size(); ++i) {
        ops[i] = {address, op, write ? words[i] : 0};
    }
    // A block's scans follow each other at the DTM's own idle; a failed access ends it.
    const size_t done = DmiBatch(ops, DmiBatchRule{false, false});
    // A read that breaks off still stores the words in front of the failure: if the sixth of 8
    // fails, words 0 to 4 are set and the return is 0.
    if (!write) {
        for (size_t i = 0; i < done; ++i) {
            words[i] = ops[i].data;
        }
    }
    return done == words.size() ? 1 : 0;
}

}  // namespace qz::probe
