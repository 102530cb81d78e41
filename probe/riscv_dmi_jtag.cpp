// The HID carrier: DMI accesses shifted through the DTM's dmi register with plain JTAG scans.
// A DMI scan is [op (2 bits), data (32 bits), address (abits)], op first.
#include <algorithm>
#include <array>
#include <vector>

#include "probe/jtag_chain.h"
#include "probe/riscv_dmi.h"

namespace qz::probe {

namespace {

constexpr int kDmiAttempts = 256;
constexpr uint32_t kWriteExtraIdle = 20;
constexpr uint32_t kDmiResultBusy = 3;
constexpr uint32_t kDmiResultFailed = 2;
constexpr uint32_t kDtmcsDmireset = 0x00010000;
constexpr size_t kJtagSequenceHeader = 2;  // command byte, sequence count
constexpr size_t kMaxSequencesPerRequest = 255;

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
    const JtagSequenceList sent = queue.sequences;
    if (!FlushJtagQueue(session, queue)) {
        return false;
    }
    bits = GatherCapturedBits(sent, queue.captured);
    return bits.Size() >= CapturedBitCount(sent);
}

// Where the op field of a captured group starts: at 0 for a DR scan, after the Capture-DR and
// bypass bits for a compact scan.
size_t CompactOpOffset(DebugSession& session) {
    return 2u + session.Link().selectedDevice;
}

}  // namespace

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
    const size_t nopAt = CapturedBitCount(queue.sequences);
    DrScan(session_, DmiScanBits(0, data, address, riscv.dmiAddressBits), {}, &queue);
    IdleRun(session_, idle, &queue);
    BitBuffer bits;
    const bool sent = FlushAndGather(session_, queue, bits);
    session_.jtagQueueing = false;
    if (!sent || bits.Size() < nopAt + 34) {
        return kDmiResultFailed;
    }
    if (readInto != nullptr) {
        *readInto = bits.Word(nopAt + 2, 32);
    }
    return bits.Word(nopAt, 2);
}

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
    RiscvModuleState& riscv = session_.riscv;
    if (words.empty()) {
        return 1;
    }
    if (session_.exchange == nullptr || !LoadDtmInstruction(session_, kDtmDmi)) {
        return 0;
    }
    const size_t maxRequest = session_.exchange->OutputLength() - 3;
    const size_t maxReply = session_.exchange->MaxReplyBytes();
    const size_t opAt = CompactOpOffset(session_);
    const uint32_t abits = riscv.dmiAddressBits;
    const bool write = op == kDmiOpWrite;

    // One unit of scans per word: a write scan, or a read scan and its nop; after the last
    // write the closing nop.
    auto unitFor = [&](size_t i, JtagSequenceList& unit) {
        JtagQueue q;
        if (write) {
            CompactDrScan(session_, DmiScanBits(kDmiOpWrite, words[i], address, abits), &q);
            IdleRun(session_, riscv.dtmIdleCycles, &q);
            if (i + 1 == words.size()) {
                CompactDrScan(session_, DmiScanBits(0, 0, address, abits), &q);
                IdleRun(session_, riscv.dtmIdleCycles, &q);
            }
        } else {
            CompactDrScan(session_, DmiScanBits(kDmiOpRead, 0, address, abits), &q);
            IdleRun(session_, riscv.dtmIdleCycles, &q);
            CompactDrScan(session_, DmiScanBits(0, 0, address, abits), &q);
            IdleRun(session_, riscv.dtmIdleCycles, &q);
        }
        unit = q.sequences;
    };
    auto fits = [&](const JtagSequenceList& list) {
        return kJtagSequenceHeader + list.SequenceBytes() <= maxRequest &&
               kJtagSequenceHeader + list.CapturedBytes() <= maxReply &&
               list.SequenceCount() <= kMaxSequencesPerRequest;
    };
    // Every compact scan's captured group: its op field must read 0; the nop after a read scan
    // carries that word.
    auto examine = [&](const JtagSequenceList& sent, const BitBuffer& bits, size_t firstWord) {
        size_t pos = 0;
        size_t scan = 0;
        for (const JtagField& f : sent.Fields()) {
            if (!f.capture) {
                continue;
            }
            const bool carriesWord = !write && scan % 2 == 1;
            if (pos + opAt + (carriesWord ? 34 : 2) > bits.Size()) {
                return false;
            }
            if (bits.Word(pos + opAt, 2) != 0) {
                return false;
            }
            if (carriesWord) {
                words[firstWord + scan / 2] = bits.Word(pos + opAt + 2, 32);
            }
            pos += f.cycles;
            ++scan;
        }
        return true;
    };

    session_.jtagQueueing = true;
    bool ok = true;
    size_t i = 0;
    while (ok && i < words.size()) {
        JtagQueue queue;
        const size_t first = i;
        while (i < words.size()) {
            JtagSequenceList unit;
            unitFor(i, unit);
            JtagSequenceList grown = queue.sequences;
            grown.Append(unit);
            if (!fits(grown)) {
                break;
            }
            queue.sequences = std::move(grown);
            ++i;
        }
        if (i == first) {
            ok = false;  // not even one word fits a request
            break;
        }
        BitBuffer bits;
        const JtagSequenceList sent = queue.sequences;
        ok = FlushAndGather(session_, queue, bits) && examine(sent, bits, first);
    }
    session_.jtagQueueing = false;
    return ok ? 1 : 0;
}

}  // namespace qz::probe
