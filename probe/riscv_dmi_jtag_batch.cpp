// DMI batches on both carriers (the bulk one borrows them): the scans of several accesses back to
// back, filling each DAP_JTAG_Sequence packet to the probe's packet size, one closing nop behind
// the last. The DTM reports each access in the capture of the scan after it, and an access it
// refused (busy or failed) stays sticky until dmireset: it ignores every scan behind that one, so
// nothing behind a refused access runs, and packets may go ahead of the replies of those in front
// of them, up to the probe's packet count. An access marked `afterReplies` starts in a packet that
// goes only once every earlier reply was read and judged. The replies are judged in order; after
// a refusal the replies still due are read first, then the rest of the scan the last packet cut.
#include <algorithm>
#include <deque>
#include <vector>

#include "probe/dap_commands.h"
#include "probe/dap_queue.h"
#include "probe/jtag_chain.h"
#include "probe/riscv_dmi.h"
#include "probe/riscv_dmi_scan.h"

namespace qz::probe {

namespace {

constexpr int kDmiAttempts = 256;
// Not a DMI result: a packet or the instruction load went unanswered (or was refused), so what
// the DTM did with it is unknown; sent again, its accesses could run twice.
constexpr uint32_t kBatchLinkFailed = 0x100;
constexpr uint32_t kMaxCyclesPerSequence = 64;
constexpr size_t kMaxSequencesPerCommand = 255;
constexpr size_t kJtagHeaderBytes = 2;  // command and count; in the reply echo and status
constexpr uint8_t kCmdJtagSequence = 0x14;
constexpr uint8_t kInfoTms = 0x40;
constexpr uint8_t kInfoCapture = 0x80;

size_t ByteCount(size_t bits) {
    return (bits + 7) / 8;
}

// A field's part that one sequence carries (a field longer than 64 cycles, or one a packet's end
// cuts, takes several).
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
            const uint32_t extra = paced && ops[i].op == kDmiOpWrite && !ops[i].unpaced ? kWriteExtraIdle : 0;
            AddUnit(ops[i].op, ops[i].data, ops[i].address, riscv.dtmIdleCycles + extra);
        }
        if (ok_ && !ops.empty()) {
            AddUnit(0, 0, ops.back().address, riscv.dtmIdleCycles);
        }
    }

    // Sends the scans; returns the accesses that succeeded in order and sets `failure` to the
    // result of the first that did not (0 when every one succeeded).
    size_t Run(uint32_t& failure) {
        failure = 0;
        DapExchange* exchange = session_.exchange;
        if (exchange == nullptr || !ok_) {
            failure = kDmiResultFailed;
            return 0;
        }
        Plan(exchange->BlockRequestBytes(), exchange->BlockReplyBytes());
        DapQueue queue(*exchange);
        std::deque<SentPacket> flight;
        size_t written = 0;        // packets handed to the queue (the last may have failed to go)
        size_t writtenPieces = 0;  // one past the last piece of the packets that went
        bool writing = true;
        for (size_t judged = 0; judged < packetEnds_.size(); ++judged) {
            while (writing && written < packetEnds_.size() &&
                   (flight.empty() || (queue.HasRoom() && !waitsForReplies_[written]))) {
                SentPacket packet{Encode(PacketStart(written), packetEnds_[written]), 0};
                packet.sendWord = queue.Send(packet.command.request);
                writing = packet.sendWord == 0;
                if (writing) {
                    writtenPieces = packetEnds_[written];
                }
                flight.push_back(std::move(packet));
                ++written;
            }
            const SentPacket packet = std::move(flight.front());
            flight.pop_front();
            std::vector<uint8_t> captured;
            if (!Received(queue, packet, captured)) {
                // A lost, short or foreign reply: nothing still due may pair with a later command.
                queue.Drain();
                FinishScanInFlight(writtenPieces);
                failure = kBatchLinkFailed;
                return succeeded_;
            }
            failure = Judge(PacketStart(judged), packetEnds_[judged], captured);
            if (failure != 0) {
                queue.Drain();  // the DTM ignored their scans; their replies go before any command
                FinishScanInFlight(writtenPieces);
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

    // Cuts the fields into sequences of at most 64 cycles and the sequences into full packets;
    // where a packet ends inside a field, the bits that still fit go in it (the wire sees the same
    // TCK, TMS and TDI either way).
    void Plan(size_t maxRequest, size_t maxReply) {
        size_t request = kJtagHeaderBytes;
        size_t reply = kJtagHeaderBytes;
        size_t sequences = 0;
        auto endPacket = [&] {
            packetEnds_.push_back(pieces_.size());
            request = reply = kJtagHeaderBytes;
            sequences = 0;
        };
        for (size_t f = 0; f < list_.Fields().size(); ++f) {
            const JtagField& field = list_.Fields()[f];
            uint32_t first = 0;
            while (first < field.cycles) {
                const uint32_t cycles = std::min(field.cycles - first, kMaxCyclesPerSequence);
                const size_t bytes = ByteCount(cycles);
                const size_t replyBytes = field.capture ? bytes : 0;
                if (request + 1 + bytes > maxRequest || reply + replyBytes > maxReply ||
                    sequences == kMaxSequencesPerCommand) {
                    size_t roomBits = request + 1 < maxRequest ? 8 * (maxRequest - request - 1) : 0;
                    if (field.capture) {
                        roomBits = std::min(roomBits, 8 * (maxReply - std::min(reply, maxReply)));
                    }
                    if (sequences < kMaxSequencesPerCommand && roomBits > 0 && roomBits < cycles) {
                        pieces_.push_back({f, first, uint32_t(roomBits)});
                        first += uint32_t(roomBits);
                    }
                    endPacket();
                    continue;
                }
                pieces_.push_back({f, first, cycles});
                first += cycles;
                request += 1 + bytes;
                reply += replyBytes;
                ++sequences;
            }
        }
        if (sequences > 0) {
            endPacket();
        }
        // A packet in which an `afterReplies` access's scan starts waits for every reply before it.
        waitsForReplies_.assign(packetEnds_.size(), false);
        size_t piece = 0;
        for (size_t packet = 0; packet < packetEnds_.size(); ++packet) {
            for (; piece < packetEnds_[packet]; ++piece) {
                const size_t unit = unitOfField_[pieces_[piece].field];
                const bool startsUnit = piece == 0 || unitOfField_[pieces_[piece - 1].field] != unit;
                if (startsUnit && unit < ops_.size() && ops_[unit].afterReplies) {
                    waitsForReplies_[packet] = true;
                }
            }
        }
    }

    size_t PacketStart(size_t packet) const { return packet == 0 ? 0 : packetEnds_[packet - 1]; }

    // The DAP_JTAG_Sequence of pieces [first, end).
    JtagCommand Encode(size_t first, size_t end) const {
        JtagCommand command;
        command.request = {kCmdJtagSequence, uint8_t(end - first)};
        for (size_t p = first; p < end; ++p) {
            const Piece& piece = pieces_[p];
            const JtagField& field = list_.Fields()[piece.field];
            command.request.push_back(uint8_t((piece.cycles % kMaxCyclesPerSequence) |
                                              (field.tms ? kInfoTms : 0) |
                                              (field.capture ? kInfoCapture : 0)));
            const BitBuffer tdi = field.tdi.Slice(piece.first, piece.cycles);
            command.request.insert(command.request.end(), tdi.Bytes().begin(), tdi.Bytes().end());
            command.capturedBytes += field.capture ? ByteCount(piece.cycles) : 0;
        }
        return command;
    }

    struct SentPacket {
        JtagCommand command;
        uint32_t sendWord = 0;
    };

    // The packet's reply, taken in its turn: its echo, status and captured bytes.
    static bool Received(DapQueue& queue, const SentPacket& packet, std::vector<uint8_t>& captured) {
        if (packet.sendWord != 0) {
            return false;
        }
        std::span<const uint8_t> reply;
        if (queue.Receive(reply) != 0) {
            return false;
        }
        return JtagSequenceRequest{packet.command, captured}.Decode(reply) == 0;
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

    // The last packet sent may have ended inside a scan: the rest of it brings the TAP back to
    // Run-Test/Idle. Its shift carries zeros, once more the whole register long, so the Update-DR
    // it passes through hands the DTM a nop: behind a refused access the DTM ignores the scan
    // anyway, and behind a lost reply no access of the batch may run unconfirmed.
    void FinishScanInFlight(size_t nextPiece) {
        if (nextPiece == 0 || nextPiece >= pieces_.size()) {
            return;
        }
        const size_t unit = unitOfField_[pieces_[nextPiece - 1].field];
        JtagSequenceList rest;
        bool shiftLengthened = false;
        for (size_t p = nextPiece; p < pieces_.size() && unitOfField_[pieces_[p].field] == unit; ++p) {
            const Piece& piece = pieces_[p];
            const JtagField& field = list_.Fields()[piece.field];
            if (field.capture) {
                const uint32_t more = shiftLengthened ? 0 : field.cycles;
                shiftLengthened = true;
                rest.Add(false, false, BitBuffer::Zeros(piece.cycles + more));
            } else if (field.tms) {
                rest.Add(true, false,
                         BitBuffer::Zeros(piece.cycles));  // Select-DR, or the exit with the last bit
            } else {
                rest.Add(false, false, field.tdi.Slice(piece.first, piece.cycles));  // Run-Test/Idle
            }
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
    std::vector<size_t> packetEnds_;     // one past each packet's last piece
    std::vector<bool> waitsForReplies_;  // per packet
    size_t units_ = 0;
    size_t succeeded_ = 0;
};

}  // namespace

size_t Riscv013_JTAG::DmiBatch(std::span<DmiOp> ops, DmiBatchRule rule) {
    size_t done = 0;
    int attempts = 0;
    while (done < ops.size() && attempts < kDmiAttempts) {
        uint32_t failure = kBatchLinkFailed;
        size_t passed = 0;
        if (LoadDtmInstruction(session_, kDtmDmi)) {
            session_.jtagQueueing = true;
            BatchScans scans(session_, ops.subspan(done), rule.paced);
            passed = scans.Run(failure);
            session_.jtagQueueing = false;
        }
        done += passed;
        if (failure == 0 || failure == kBatchLinkFailed) {
            break;  // a probe that does not answer costs one wait, and nothing is sent twice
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
