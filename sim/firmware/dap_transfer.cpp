#include <algorithm>
#include <vector>

#include "sim/dp/jtag_dp.h"
#include "sim/firmware/dap_bytes.h"
#include "sim/firmware/dap_commands.h"

namespace qz::sim {

namespace {

constexpr uint8_t kRdbuffRead = kDpRdbuff | kRequestRead;

// The wire side of one DAP_Transfer or DAP_TransferBlock command, as the reference firmware
// drives it. Reads are pipelined as the protocols require: on SWD an AP read returns the
// previous AP read's data and RDBUFF fetches the last one; on JTAG every scan returns the
// previous read's result. A read counts as done only when its data has arrived; the first
// failure ends the command. A command whose transfers all answered OK ends with an RDBUFF read
// when a read is still in flight or the last transfer was a write (on JTAG always), so a write
// that failed on the bus, or is still in progress, is reported.
class TransferRun {
public:
    TransferRun(DapLink& link, uint8_t index) : link_(link), index_(index) { link_.ForgetIr(); }

    // One transfer on the wire with WAIT retry.
    WireResult Wire(uint8_t request, uint32_t data) {
        const WireResult r = link_.OnJtag() ? link_.Jtag(index_, request, data) : link_.Swd(request, data);
        response = r.ack;
        return r;
    }

    bool Ok() const { return response == kAckOk; }

    // Fetch the data of a read still in flight.
    bool Flush() {
        if (!pending_) {
            return true;
        }
        const WireResult r = Wire(kRdbuffRead, 0);
        if (r.ack != kAckOk) {
            return false;
        }
        Deliver(r.data);
        return true;
    }

    // The RDBUFF read that ends a command: it brings the read in flight, or checks the last write.
    bool Finish() {
        if (pending_) {
            return Flush();
        }
        if (checkWrite_ || link_.OnJtag()) {
            return Wire(kRdbuffRead, 0).ack == kAckOk;
        }
        return true;
    }

    bool Read(uint8_t request) {
        checkWrite_ = false;
        const bool posted = link_.OnJtag() || (request & kRequestAp) != 0;
        if (!posted) {
            if (!Flush()) {
                return false;
            }
            const WireResult r = Wire(request, 0);
            if (r.ack != kAckOk) {
                return false;
            }
            words.push_back(r.data);
            ++done;
            return true;
        }
        // Its own data comes with the next scan or AP read, or with RDBUFF.
        const WireResult r = Wire(request, 0);
        if (r.ack != kAckOk) {
            return false;
        }
        if (pending_) {
            Deliver(r.data);
        }
        pending_ = true;
        return true;
    }

    bool Write(uint8_t request, uint32_t data) {
        if (!link_.OnJtag() && !Flush()) {
            return false;
        }
        const WireResult r = Wire(request, data);
        if (r.ack != kAckOk) {
            return false;
        }
        if (pending_) {
            Deliver(r.data);  // JTAG: the write's scan brought the previous read's result
            pending_ = false;
        }
        checkWrite_ = true;
        ++done;
        return true;
    }

    // The match mask is the probe's own: nothing goes on the wire but the read in flight.
    bool WriteMatchMask(uint32_t mask) {
        if (!Flush()) {
            return false;
        }
        link_.transfer.matchMask = mask;
        response = kAckOk;
        ++done;
        return true;
    }

    // Read until (value AND match mask) equals `match`, at most match-retry + 1 times. A posted
    // read (AP, or any on JTAG) is posted once first and every read returns the previous one's
    // data, so the port sees one read more than the comparisons; its result stays in RDBUFF.
    bool ReadMatch(uint8_t request, uint32_t match) {
        checkWrite_ = false;
        if (!Flush()) {
            return false;
        }
        if ((link_.OnJtag() || (request & kRequestAp) != 0) && Wire(request, 0).ack != kAckOk) {
            return false;
        }
        uint32_t attempts = uint32_t{link_.transfer.matchRetry} + 1;
        bool matched = false;
        while (attempts-- > 0 && !matched) {
            const WireResult r = Wire(request, 0);
            if (r.ack != kAckOk) {
                return false;
            }
            matched = (r.data & link_.transfer.matchMask) == match;
        }
        if (!matched) {
            response = kAckOk | kTransferMismatch;
            return false;
        }
        ++done;
        return true;
    }

    // Words the reply will carry: those delivered and the one still in flight.
    size_t WordsPromised() const { return words.size() + (pending_ ? 1 : 0); }

    // Puts the read data into the reply from `out` on; returns the reply's length.
    size_t PutWords(std::span<uint8_t> reply, size_t out) const {
        for (uint32_t w : words) {
            if (out + 4 > reply.size()) {
                break;  // never: reads are refused before their data could overflow the reply
            }
            PutLe32(reply, out, w);
            out += 4;
        }
        return out;
    }

    uint16_t done = 0;
    uint8_t response = 0;
    std::vector<uint32_t> words;

private:
    void Deliver(uint32_t value) {
        words.push_back(value);
        ++done;
        pending_ = false;
    }

    DapLink& link_;
    uint8_t index_;
    bool pending_ = false;
    bool checkWrite_ = false;
};

bool PortReady(DapLink& link, uint8_t index) {
    if (link.port == DapPort::Swd) {
        return true;
    }
    return link.OnJtag() && index < link.jtag.count;
}

}  // namespace

size_t DapTransferConfigure(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 6 || link.Target().Config().transferConfigureRefused) {
        return StatusReply(reply, kCmdTransferConfigure, kStatusError);
    }
    link.transfer.idleCycles = request[1];
    link.transfer.waitRetry = Le16(request, 2);
    link.transfer.matchRetry = Le16(request, 4);
    return StatusReply(reply, kCmdTransferConfigure, kStatusOk);
}

// Index, count, then per transfer a request byte and, for writes and match reads, 4 data
// bytes. Reply: count of transfers done, the response byte of the last one, read data.
size_t DapTransfer(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (reply.size() < 3) {
        return 0;
    }
    reply[0] = kCmdTransfer;
    reply[1] = 0;
    reply[2] = 0;
    if (request.size() < 3 || !PortReady(link, request[1])) {
        return 3;
    }
    const size_t maxWords = (reply.size() - 3) / 4;
    TransferRun run(link, request[1]);
    const uint8_t count = request[2];
    size_t at = 3;
    bool ok = true;
    // A request the probe cannot carry out stops the command there with the protocol-error bit;
    // the transfers before it stand.
    bool refused = false;
    for (uint8_t i = 0; i < count && ok && !refused; ++i) {
        if (at >= request.size()) {
            refused = true;  // the request ends before its transfers do
            break;
        }
        const uint8_t r = request[at++];
        const bool read = (r & kRequestRead) != 0;
        const bool needsData = !read || (r & kTransferMatchValue);
        // A transfer must bring its data and its read data must fit. The timestamp bit is
        // ignored, as by a firmware without a timestamp clock.
        if ((needsData && at + 4 > request.size()) ||
            (read && !(r & kTransferMatchValue) && run.WordsPromised() + 1 > maxWords)) {
            refused = true;
            break;
        }
        const uint32_t data = needsData ? Le32(request, at) : 0;
        at += needsData ? 4 : 0;
        if (read && (r & kTransferMatchValue)) {
            ok = run.ReadMatch(r, data);
        } else if (read) {
            ok = run.Read(r);
        } else if (r & kTransferMatchMask) {
            ok = run.WriteMatchMask(data);
        } else {
            ok = run.Write(r, data);
        }
    }
    if (ok && run.Ok()) {
        ok = run.Finish();
    }
    if (refused && ok) {
        run.response = static_cast<uint8_t>((run.response & ~0x07u) | kTransferProtocolError);
    }
    // A lying probe (scenario fault) claims more transfers than it sent data for.
    reply[1] =
        static_cast<uint8_t>(std::min<uint32_t>(255, run.done + link.Target().Config().transferCountExcess));
    reply[2] = run.response;
    return run.PutWords(reply, 3);
}

// Index, count (2 bytes), one request byte for all, write data. Reply: count done (2 bytes),
// response byte, read data. A request that does not carry its write data, or whose read data
// would not fit the reply, is refused whole.
size_t DapTransferBlock(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (reply.size() < 4) {
        return 0;
    }
    reply[0] = kCmdTransferBlock;
    PutLe16(reply, 1, 0);
    reply[3] = 0;
    if (request.size() < 5 || !PortReady(link, request[1])) {
        return 4;
    }
    const uint16_t count = Le16(request, 2);
    const uint8_t r = request[4];
    const bool read = (r & kRequestRead) != 0;
    if ((r & (kTransferMatchValue | kTransferMatchMask | kTransferTimestamp)) ||
        (read && count > (reply.size() - 4) / 4) || (!read && request.size() < 5u + 4u * count)) {
        reply[3] = kTransferProtocolError;
        return 4;
    }
    TransferRun run(link, request[1]);
    bool ok = true;
    for (uint16_t i = 0; i < count && ok; ++i) {
        ok = read ? run.Read(r) : run.Write(r, Le32(request, 5 + 4u * i));
    }
    if (ok && count > 0) {
        run.Finish();
    }
    PutLe16(reply, 1, run.done);
    reply[3] = run.response;
    return run.PutWords(reply, 4);
}

// Transfers here finish before the next command is read, so there is nothing to abort; the
// command has no reply.
size_t DapTransferAbort(DapLink&, std::span<const uint8_t>, std::span<uint8_t>) {
    return 0;
}

size_t DapWriteAbort(DapLink& link, std::span<const uint8_t> request, std::span<uint8_t> reply) {
    if (request.size() < 6 || !PortReady(link, request[1])) {
        return StatusReply(reply, kCmdWriteAbort, kStatusError);
    }
    const uint32_t value = Le32(request, 2);
    if (link.OnJtag()) {
        link.ForgetIr();
        link.JtagIr(request[1], kIrAbort);
        link.JtagDr(request[1], uint64_t{value} << 3, kDpaccLength);
        link.ForgetIr();
    } else {
        link.Target().SwdTransfer(kDpDpidr, value);  // DP register 0 written is ABORT
    }
    return StatusReply(reply, kCmdWriteAbort, kStatusOk);
}

namespace {
const DapCommandEntry kTable[] = {
    {kCmdConnect, DapConnect},
    {kCmdTransferConfigure, DapTransferConfigure},
    {kCmdTransfer, DapTransfer},
    {kCmdTransferBlock, DapTransferBlock},
    {kCmdTransferAbort, DapTransferAbort},
    {kCmdWriteAbort, DapWriteAbort},
    {kCmdDelay, DapDelay},
    {kCmdResetTarget, DapResetTarget},
    {kCmdSwjPins, DapSwjPins},
    {kCmdSwjClock, DapSwjClock},
    {kCmdSwjSequence, DapSwjSequence},
    {kCmdSwdConfigure, DapSwdConfigure},
    {kCmdSwdSequence, DapSwdSequence},
    {kCmdJtagSequence, DapJtagSequence},
    {kCmdJtagConfigure, DapJtagConfigure},
    {kCmdJtagIdcode, DapJtagIdcode},
};
}  // namespace

std::span<const DapCommandEntry> DebugCommandTable() {
    return kTable;
}

}  // namespace qz::sim
