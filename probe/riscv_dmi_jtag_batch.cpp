// DMI batches on the HID carrier: the scans of several accesses back to back, filling each
// DAP_JTAG_Sequence packet, one closing nop behind the last. The DTM reports each access in the
// capture of the scan after it, and an access it refused (busy or failed) stays sticky until
// dmireset: it ignores every scan behind that one, so nothing behind a refused access runs. The
// packets are judged one by one; after a refusal only the rest of the scan in flight is sent.
#include <vector>

#include "probe/dap_commands.h"
#include "probe/jtag_chain.h"
#include "probe/riscv_dmi.h"
#include "probe/riscv_dmi_scan.h"

namespace qz::probe {

namespace {

constexpr int kDmiAttempts = 256;
constexpr uint32_t kMaxCyclesPerSequence = 64;

size_t ByteCount(size_t bits) {
    return (bits + 7) / 8;
}

// A field's part that one sequence carries (fields longer than 64 cycles take several).
struct Piece {
    size_t field = 0;
    uint32_t first = 0;
    uint32_t cycles = 0;
};

// The scans of one pass: a unit per access and a closing nop, each a compact DR scan whose
// Run-Test/Idle cycles follow in its last field.
class BatchScans {
public:
    BatchScans(DebugSession& session, std::span<DmiOp> ops, bool paced) : session_(session), ops_(ops) {
        const RiscvModuleState& riscv = session.riscv;
        ok_ = true;
        for (size_t i = 0; i < ops.size() && ok_; ++i) {
            const uint32_t extra = paced && ops[i].op == kDmiOpWrite ? kWriteExtraIdle : 0;
            AddUnit(ops[i].op, ops[i].data, ops[i].address, riscv.dtmIdleCycles + extra);
        }
        if (ok_ && !ops.empty()) {
            AddUnit(0, 0, ops.back().address, riscv.dtmIdleCycles);
        }
        for (size_t f = 0; f < list_.Fields().size(); ++f) {
            const uint32_t cycles = list_.Fields()[f].cycles;
            for (uint32_t first = 0; first < cycles; first += kMaxCyclesPerSequence) {
                pieces_.push_back({f, first, std::min(cycles - first, kMaxCyclesPerSequence)});
            }
        }
    }

    bool Ok() const { return ok_; }

    // Sends the scans; returns the accesses that succeeded in order and sets `failure` to the
    // result of the first that did not (0 when every one succeeded).
    size_t Run(uint32_t& failure) {
        failure = 0;
        DapExchange* exchange = session_.exchange;
        if (exchange == nullptr || !ok_) {
            failure = kDmiResultFailed;
            return 0;
        }
        const std::vector<JtagCommand> commands =
            PackJtagSequences(list_, exchange->MaxRequestBytes(), exchange->MaxReplyBytes());
        size_t piece = 0;
        for (const JtagCommand& command : commands) {
            std::vector<uint8_t> captured;
            if (!Exchange(command, captured)) {
                failure = kDmiResultFailed;
                return succeeded_;
            }
            const size_t end = piece + command.request[1];
            failure = Judge(piece, end, captured);
            piece = end;
            if (failure != 0) {
                FinishScanInFlight(piece);
                return succeeded_;
            }
        }
        if (succeeded_ < ops_.size()) {
            failure = kDmiResultFailed;  // a reply carried fewer captured bits than its scans
        }
        return succeeded_;
    }

private:
    void AddUnit(uint32_t op, uint32_t data, uint32_t address, uint32_t idle) {
        captureOfUnit_.resize(units_ + 1);
        JtagQueue scan;
        if (!CompactDrScan(session_, DmiScanBits(op, data, address, session_.riscv.dmiAddressBits), &scan)) {
            ok_ = false;
            return;
        }
        const uint32_t idleCycles = idle == 0 ? kMaxCyclesPerSequence : idle;  // as IdleRun counts them
        const std::vector<JtagField>& fields = scan.sequences.Fields();
        for (size_t f = 0; f < fields.size(); ++f) {
            const JtagField& field = fields[f];
            const bool intoIdle = f + 1 == fields.size() && !field.tms && !field.capture;
            if (intoIdle) {
                // The cycle into Run-Test/Idle and the idle run after it: one field, the same
                // TMS and TDI bits.
                list_.AddOnes(field.cycles + idleCycles, false);
            } else {
                list_.Add(field.tms, field.capture, field.tdi);
            }
            unitOfField_.push_back(units_);
        }
        if (fields.empty() || fields.back().tms || fields.back().capture) {
            list_.AddOnes(idleCycles, false);
            unitOfField_.push_back(units_);
        }
        ++units_;
    }

    bool Exchange(const JtagCommand& command, std::vector<uint8_t>& captured) {
        std::span<const uint8_t> reply;
        if (session_.exchange->Exchange(command.request, reply) != 0) {
            return false;
        }
        return JtagSequenceRequest{command, captured}.Decode(reply) == 0;
    }

    // Takes the captured bits of pieces [first, end) and judges every scan they complete.
    uint32_t Judge(size_t first, size_t end, const std::vector<uint8_t>& captured) {
        size_t at = 0;
        for (size_t p = first; p < end; ++p) {
            const Piece& piece = pieces_[p];
            const JtagField& field = list_.Fields()[piece.field];
            if (!field.capture) {
                continue;
            }
            const size_t bytes = ByteCount(piece.cycles);
            if (at + bytes > captured.size()) {
                return kDmiResultFailed;
            }
            const size_t unit = unitOfField_[piece.field];
            captureOfUnit_[unit].Append(
                BitBuffer(std::span<const uint8_t>(captured).subspan(at, bytes), piece.cycles));
            at += bytes;
            if (piece.first + piece.cycles == field.cycles) {
                if (uint32_t result = JudgeScan(unit)) {
                    return result;
                }
            }
        }
        return 0;
    }

    // A scan's capture reports the access before it; a read's value comes with it.
    uint32_t JudgeScan(size_t unit) {
        if (unit == 0) {
            return 0;  // reports what ran before this batch
        }
        const BitBuffer& bits = captureOfUnit_[unit];
        const size_t opAt = CompactOpOffset(session_);
        if (bits.Size() < opAt + 34) {
            return kDmiResultFailed;
        }
        if (uint32_t result = bits.Word(opAt, 2)) {
            return result;
        }
        DmiOp& access = ops_[unit - 1];
        if (access.op == kDmiOpRead) {
            access.data = bits.Word(opAt + 2, 32);
        }
        succeeded_ = unit;
        return 0;
    }

    // The packet may have ended inside a scan: the rest of it brings the TAP back to
    // Run-Test/Idle (the DTM ignores the scan itself).
    void FinishScanInFlight(size_t nextPiece) {
        if (nextPiece == 0 || nextPiece >= pieces_.size()) {
            return;
        }
        const size_t unit = unitOfField_[pieces_[nextPiece - 1].field];
        JtagSequenceList rest;
        for (size_t p = nextPiece; p < pieces_.size() && unitOfField_[pieces_[p].field] == unit; ++p) {
            const JtagField& field = list_.Fields()[pieces_[p].field];
            rest.Add(field.tms, field.capture, field.tdi.Slice(pieces_[p].first, pieces_[p].cycles));
        }
        if (rest.Empty()) {
            return;
        }
        std::vector<uint8_t> ignored;
        DapCommands(*session_.exchange).JtagSequence(rest, ignored);
    }

    DebugSession& session_;
    std::span<DmiOp> ops_;
    bool ok_ = false;
    JtagSequenceList list_;
    std::vector<size_t> unitOfField_;
    std::vector<BitBuffer> captureOfUnit_;
    std::vector<Piece> pieces_;
    size_t units_ = 0;
    size_t succeeded_ = 0;
};

}  // namespace

size_t Riscv013_JTAG::DmiBatch(std::span<DmiOp> ops, DmiBatchRule rule) {
    size_t done = 0;
    int attempts = 0;
    while (done < ops.size() && attempts < kDmiAttempts) {
        uint32_t failure = kDmiResultFailed;
        size_t passed = 0;
        if (LoadDtmInstruction(session_, kDtmDmi)) {
            session_.jtagQueueing = true;
            BatchScans scans(session_, ops.subspan(done), rule.paced);
            passed = scans.Run(failure);
            session_.jtagQueueing = false;
        }
        done += passed;
        if (failure == 0) {
            break;
        }
        attempts = passed > 0 ? 1 : attempts + 1;
        // Clears the sticky result; the refused access is then sent again, with what follows.
        DmiReset();
        if (failure != kDmiResultBusy && !rule.retryFailed) {
            break;
        }
    }
    return done;
}

}  // namespace qz::probe
