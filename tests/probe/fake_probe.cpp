/*
 * Answers debug-probe command packets in process and keeps the target's state in plain members.
 * FakeProbe installs Respond as the exchange's responder, and Respond picks a handler from the
 * first request byte. Transfers, whether single, in blocks or nested in a batch, end up in Access,
 * which serves debug port registers itself and passes AP registers on to ApRead and ApWrite, and
 * from there to MemRead and MemWrite. A memory fault sets bit 0x20 in ctrlStat, and later AP
 * transfers are refused until that bit is cleared. JTAG sequences bypass all this and clock the
 * TAP chain bit by bit.
 */
#include "fake_probe.h"

namespace qz::probe::test {

// The index is taken before the request is stored, so a request that fails is still recorded. The
// default failAt of -1 matches no index. On failure `reply` is left as the caller passed it.
uint32_t RecordingExchange::Exchange(std::span<const uint8_t> request, std::span<const uint8_t>& reply) {
    const int index = static_cast<int>(requests.size());
    requests.emplace_back(request.begin(), request.end());
    if (index == failAt) {
        return failWord;
    }
    reply_ = responder ? responder(requests.back()) : Bytes{request[0], 0};
    // The caller gets a view into reply_, which the next exchange that gets past the failure check
    // overwrites.
    reply = reply_;
    return 0;
}

TapChain::TapChain(std::vector<TapDevice> d) : devices(std::move(d)) {
    Reset();
}

// Sizes the register vectors from `devices`, so it must run again before clocking if that list
// changes. Leftover shift_ bits do no harm because Capture clears them.
void TapChain::Reset() {
    state_ = kReset;
    instruction.assign(devices.size(), 0);
    dataRegister.assign(devices.size(), 0);
    for (size_t i = 0; i < devices.size(); ++i) {
        // After reset a device with an IDCODE selects it; a bypass-only device selects BYPASS.
        instruction[i] = devices[i].idcode != 0 ? 0xE : (1u << devices[i].irLength) - 1;
    }
}

TapChain::State TapChain::Next(State s, bool tms) {
    // Rows follow the order of the State enum and the column is TMS, so reordering the enum breaks
    // the table. Five clocks with TMS high reach kReset from any state, for example kShiftDr,
    // kExit1Dr, kUpdateDr, kSelectDr, kSelectIr, kReset.
    static const State kNext[16][2] = {
        {kIdle, kReset},       {kIdle, kSelectDr},    {kCaptureDr, kSelectIr}, {kShiftDr, kExit1Dr},
        {kShiftDr, kExit1Dr},  {kPauseDr, kUpdateDr}, {kPauseDr, kExit2Dr},    {kShiftDr, kUpdateDr},
        {kIdle, kSelectDr},    {kCaptureIr, kReset},  {kShiftIr, kExit1Ir},    {kShiftIr, kExit1Ir},
        {kPauseIr, kUpdateIr}, {kPauseIr, kExit2Ir},  {kShiftIr, kUpdateIr},   {kIdle, kSelectDr},
    };
    return kNext[s][tms ? 1 : 0];
}

// All ones in the device's own width means BYPASS: 0xF for irLength 4, 0x1F for 5. Any other
// instruction, known or not, gets a 32-bit register.
int TapChain::DrLength(size_t d) const {
    const uint32_t bypass = (1u << devices[d].irLength) - 1;
    return instruction[d] == bypass ? 1 : 32;
}

// Lays the devices out in order, least significant bit first, so device 0 leaves at TDO first. An
// IR capture with lengths 4 and 5 yields nine bits, with ones at index 0 and 4.
void TapChain::Capture(bool ir) {
    shift_.clear();
    for (size_t d = 0; d < devices.size(); ++d) {
        if (ir) {
            for (int b = 0; b < devices[d].irLength; ++b) {
                shift_.push_back(b == 0);  // capture value ...0001
            }
        } else if (DrLength(d) == 1) {
            shift_.push_back(false);
        } else {
            uint32_t value = instruction[d] == 0xE ? devices[d].idcode : dataRegister[d];
            for (int b = 0; b < 32; ++b) {
                shift_.push_back((value >> b) & 1u);
            }
        }
    }
}

// Splits shift_ by the same lengths Capture used. That holds because Clock removes one bit for
// each it adds, and instructions do not change between a DR capture and its update.
void TapChain::Update(bool ir) {
    size_t pos = 0;
    for (size_t d = 0; d < devices.size(); ++d) {
        const int length = ir ? devices[d].irLength : DrLength(d);
        uint32_t value = 0;
        for (int b = 0; b < length; ++b) {
            value |= static_cast<uint32_t>(shift_[pos++]) << b;
        }
        if (ir) {
            instruction[d] = value;
        } else if (length == 32 && instruction[d] != 0xE) {
            dataRegister[d] = value;
        }
    }
}

bool TapChain::Clock(bool tms, bool tdi) {
    bool tdo = true;
    // Shifting depends on the state before TMS moves it, so the clock that leaves a shift state
    // still carries a bit. An n-bit scan therefore raises TMS together with its last bit.
    if (state_ == kShiftDr || state_ == kShiftIr) {
        if (shift_.empty()) {
            tdo = tdi;  // an empty chain passes TDI through
        } else {
            tdo = shift_.front();
            shift_.erase(shift_.begin());
            shift_.push_back(tdi);
        }
    }
    State next = Next(state_, tms);
    // Update, reset and capture run on entry to their state, so captured bits are in place before
    // the first shifting clock.
    if (next == kUpdateDr || next == kUpdateIr) {
        Update(next == kUpdateIr);
    }
    if (next == kReset) {
        Reset();
    }
    if (next == kCaptureDr || next == kCaptureIr) {
        Capture(next == kCaptureIr);
    }
    state_ = next;
    return tdo;
}

FakeProbe::FakeProbe(RecordingExchange& exchange) {
    // The lambda holds `this`, so the probe must outlive its use by the exchange and must not be
    // moved.
    exchange.responder = [this](const Bytes& request) { return Respond(request); };
}

// Assembles the word little-endian. Using find instead of operator[] keeps a read from creating
// entries in `memory`.
uint32_t FakeProbe::ReadWord(uint32_t address) const {
    uint32_t v = 0;
    for (uint32_t i = 0; i < 4; ++i) {
        auto it = memory.find(address + i);
        v |= static_cast<uint32_t>(it == memory.end() ? 0 : it->second) << (8 * i);
    }
    return v;
}

void FakeProbe::WriteWord(uint32_t address, uint32_t value) {
    for (uint32_t i = 0; i < 4; ++i) {
        memory[address + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

Bytes FakeProbe::Respond(const Bytes& r) {
    switch (r[0]) {
        case 0x02:
            return {0x02, r[1]};
        case 0x04:
            matchRetry = static_cast<uint16_t>(r[4] | r[5] << 8);
            return {0x04, 0};
        case 0x05:
            return Transfer(r);
        case 0x06:
            return TransferBlock(r);
        case 0x08: {
            // The clear bits sit at other positions than the flags they clear: a mask of 0x1E
            // clears 0xB2 in ctrlStat.
            uint32_t mask = r[2];
            if (mask & 0x04)
                ctrlStat &= ~0x20u;
            if (mask & 0x08)
                ctrlStat &= ~0x80u;
            if (mask & 0x02)
                ctrlStat &= ~0x10u;
            if (mask & 0x10)
                ctrlStat &= ~0x02u;
            return {0x08, 0};
        }
        case 0x10:
            return {0x10, r[1]};
        case 0x12:
            swjSequences.push_back(r);
            return {0x12, 0};
        case 0x14:
            return JtagSequence(r);
        case 0x7F:
            return ExecuteCommands(r);
        default:
            return {r[0], 0};
    }
}

// The reply carries the number of transfers that succeeded, then the last acknowledge, then the
// read data. The first acknowledge other than 1 ends the list, and the failed item is not counted.
Bytes FakeProbe::Transfer(const Bytes& r) {
    Bytes reply{0x05, 0, 1};
    size_t pos = 3;
    for (int i = 0; i < r[2]; ++i) {
        uint8_t req = r[pos++];
        uint32_t data = 0;
        const bool read = req & 0x02;
        // Writes and value-match reads carry four data bytes; a plain read is a single byte.
        // Misjudging this would make the next data byte parse as a request.
        if (!read || (req & 0x10)) {
            data = r[pos] | r[pos + 1] << 8 | r[pos + 2] << 16 | static_cast<uint32_t>(r[pos + 3]) << 24;
            pos += 4;
        }
        uint8_t ack = Access(req, data);
        reply[2] = ack;
        if (ack != 1) {
            break;
        }
        reply[1]++;
        if (read && !(req & 0x10)) {
            for (int b = 0; b < 4; ++b)
                reply.push_back(static_cast<uint8_t>(data >> (8 * b)));
        }
    }
    return reply;
}

namespace {

// Length of the DAP_Transfer, DAP_TransferBlock or DAP_WriteABORT command at `at`; 0 for others.
size_t CommandLength(const Bytes& r, size_t at) {
    // Items vary in size, so they have to be walked: one plain read and one write make 3 + 1 + 5 =
    // 9 bytes.
    if (r[at] == 0x05) {
        size_t pos = at + 3;
        for (int i = 0; i < r[at + 2]; ++i) {
            const uint8_t req = r[pos++];
            if (!(req & 0x02) || (req & 0x10))
                pos += 4;
        }
        return pos - at;
    }
    if (r[at] == 0x06) {
        const size_t count = r[at + 2] | r[at + 3] << 8;
        return 5 + ((r[at + 4] & 0x02) ? 0 : 4 * count);
    }
    if (r[at] == 0x08) {
        return 6;  // DAP_WriteABORT
    }
    return 0;
}

}  // namespace

// Joins the inner replies behind a two-byte header. A transfer that fails inside one command does
// not stop the commands after it.
Bytes FakeProbe::ExecuteCommands(const Bytes& r) {
    Bytes reply{0x7F, 0};
    size_t at = 2;
    for (int i = 0; i < r[1] && at < r.size(); ++i) {
        const size_t length = CommandLength(r, at);
        // Without a length the next command cannot be located, so the batch ends here and reply[1]
        // tells how many ran.
        if (length == 0)
            break;
        const Bytes inner = Respond(Bytes(r.begin() + at, r.begin() + at + length));
        reply.insert(reply.end(), inner.begin(), inner.end());
        reply[1]++;
        at += length;
    }
    return reply;
}

// One request byte serves all words, so the register stays the same; blocks walk through memory
// because AdvanceTar moves tar between words.
Bytes FakeProbe::TransferBlock(const Bytes& r) {
    const int count = r[2] | r[3] << 8;
    const uint8_t req = r[4];
    Bytes reply{0x06, 0, 0, 1};
    size_t pos = 5;
    int done = 0;
    for (; done < count; ++done) {
        uint32_t data = 0;
        if (!(req & 0x02)) {
            data = r[pos] | r[pos + 1] << 8 | r[pos + 2] << 16 | static_cast<uint32_t>(r[pos + 3]) << 24;
            pos += 4;
        }
        uint8_t ack = Access(req, data);
        reply[3] = ack;
        if (ack != 1) {
            break;
        }
        if (req & 0x02) {
            for (int b = 0; b < 4; ++b)
                reply.push_back(static_cast<uint8_t>(data >> (8 * b)));
        }
    }
    // The count is filled in after the loop and leaves out a refused word. 300 completed words
    // become 0x2C, 0x01.
    reply[1] = static_cast<uint8_t>(done);
    reply[2] = static_cast<uint8_t>(done >> 8);
    return reply;
}

Bytes FakeProbe::JtagSequence(const Bytes& r) {
    Bytes reply{0x14, 0};
    size_t pos = 2;
    for (int s = 0; s < r[1]; ++s) {
        const uint8_t info = r[pos++];
        // Six bits cannot hold 64, so zero stands for it. An info byte of 0xC5 means five cycles
        // with TMS high and TDO captured.
        const int cycles = (info & 0x3F) == 0 ? 64 : (info & 0x3F);
        const bool tms = info & 0x40;
        const bool capture = info & 0x80;
        const size_t first = reply.size();
        if (capture)
            reply.resize(first + (cycles + 7) / 8, 0);
        // Bits go least significant first, and each sequence starts on a fresh byte: ten cycles
        // use two bytes, the tenth being bit 1 of the second.
        for (int c = 0; c < cycles; ++c) {
            const bool tdi = (r[pos + c / 8] >> (c % 8)) & 1u;
            const bool tdo = chain ? chain->Clock(tms, tdi) : false;
            if (capture && tdo)
                reply[first + c / 8] |= static_cast<uint8_t>(1u << (c % 8));
        }
        pos += (cycles + 7) / 8;
    }
    return reply;
}

uint8_t FakeProbe::Access(uint8_t req, uint32_t& data) {
    // Counting comes before every check, so refused transfers and match-mask writes also use up a
    // number. An injected acknowledge returns before any register or memory is touched.
    const int n = transfersSeen++;
    if (auto it = injectedAcks.find(n); it != injectedAcks.end()) {
        return it->second;
    }
    if (!targetAnswers) {
        return 7;
    }
    const bool read = req & 0x02;
    const bool ap = req & 0x01;
    const uint32_t a = (req >> 2) & 3u;
    if (!ap && !read && (req & 0x20)) {
        return 1;  // match mask: the probe keeps it; this model always matches on S_REGRDY
    }
    // Debug port transfers stay possible while the sticky bit is set, which lets the host read
    // ctrlStat and clear it. A refused access is not logged.
    if (ap && (ctrlStat & 0x20)) {
        return 4;
    }
    if (!ap) {
        if (read) {
            data = a == 0 ? dpidr : a == 1 ? ctrlStat : 0;
        } else if (a == 1) {
            // Each request bit is acknowledged by the bit above it. With ctrlStat at 0x20 and
            // powerAcks set, writing 0x50000020 clears the sticky bit and leaves 0xF0000000.
            const uint32_t reqs = data & 0x50000000u;
            ctrlStat = (ctrlStat & 0xFF) & ~(data & 0x32u);
            ctrlStat |= reqs | (powerAcks ? reqs << 1 : 0);
        } else if (a == 2) {
            select = data;
        }
        return 1;
    }
    // The bank comes from `select` and the word within it from the request: bank 0xF0 with a = 3
    // gives 0xFC.
    const uint32_t address = (select & 0xF0) | (a << 2);
    const size_t logged = apAccesses.size();
    apAccesses.emplace_back(static_cast<uint8_t>(req & 0x0F), read ? 0 : data);
    // Other APs look absent: reads give 0 and writes vanish, yet both are acknowledged and logged.
    if ((select >> 24) != 0) {
        if (read)
            data = 0;
        return 1;
    }
    if (read) {
        uint32_t value = ApRead(address);
        // A match read tests bit 0x10000 whatever value the host sent. On a mismatch the log entry
        // keeps 0 and the 0x11 ends the caller's loop.
        if ((req & 0x10) && (value & 0x10000) == 0) {
            return 0x11;
        }
        data = value;
        apAccesses[logged].second = value;
    } else {
        ApWrite(address, data);
    }
    return 1;
}

uint32_t FakeProbe::ApRead(uint32_t address) {
    switch (address) {
        case 0x00:
            return csw;
        case 0x04:
            return tar;
        case 0x0C: {
            uint32_t v = MemRead(tar & ~3u);
            AdvanceTar();
            return v;
        }
        case 0xFC:
            return 0x24770011;
        default:
            if (address >= 0x10 && address < 0x20) {
                // Banked access reaches the 16-byte block around tar without moving it: tar
                // 0x20000014 and address 0x18 hit 0x20000018.
                return MemRead((tar & ~0xFu) | (address & 0xC));
            }
            return 0;
    }
}

void FakeProbe::ApWrite(uint32_t address, uint32_t value) {
    if (address == 0x00) {
        csw = (csw & ~0x37u) | (value & 0x37u) | (value & 0xFF000000u);
    } else if (address == 0x04) {
        tar = value;
        tarWrites.push_back(value);
    } else if (address == 0x0C) {
        const uint32_t size = csw & 7;
        const uint32_t lane = tar & 3;
        const uint32_t bytes = size == 0 ? 1 : size == 1 ? 2 : 4;
        if (tar >= busErrorBase && tar < 0xE0000000u) {
            ctrlStat |= 0x20;
        } else if (bytes == 4) {
            MemWrite(tar & ~3u, value);
        } else {
            for (uint32_t i = 0; i < bytes; ++i) {
                // Narrow data travels in the byte lane of its address: a halfword 0xBEEF for
                // 0x20000002 arrives as 0xBEEF0000 and is stored as EF, BE.
                memory[tar + i] = static_cast<uint8_t>(value >> (8 * (lane + i)));
            }
        }
        AdvanceTar();
    } else if (address >= 0x10 && address < 0x20) {
        MemWrite((tar & ~0xFu) | (address & 0xC), value);
    }
}

uint32_t FakeProbe::MemRead(uint32_t address) {
    if (address == 0xE000EDF0)
        return dhcsr;
    if (address == 0xE000EDF8)
        return dcrdr;
    if (address >= busErrorBase && address < 0xE0000000u) {
        // The faulting read itself still acknowledges with 1 and data 0; the refusal shows on the
        // next AP transfer.
        ctrlStat |= 0x20;
        return 0;
    }
    return ReadWord(address);
}

void FakeProbe::MemWrite(uint32_t address, uint32_t value) {
    if (address == 0xE000EDF4) {
        // Bit 0x10000 picks the direction: 0x1000F copies dcrdr into core register 15, 0xF copies
        // it back. The copy finishes at once, and a register never set reads 0.
        const uint32_t sel = value & 0x7F;
        if (value & 0x10000) {
            coreRegs[sel] = dcrdr;
        } else {
            dcrdr = coreRegs[sel];
        }
    } else if (address == 0xE000EDF8) {
        dcrdr = value;
    } else if (address == 0xE000EDF0) {
        // DHCSR writes need the debug key; the model ignores them.
    } else if (address >= busErrorBase && address < 0xE0000000u) {
        ctrlStat |= 0x20;
    } else {
        WriteWord(address, value);
    }
}

void FakeProbe::AdvanceTar() {
    // The increment wraps inside 1 KB: with word size, 0x200003FC goes to 0x20000000, so a host
    // must write TAR again at each such boundary.
    if ((csw & 0x30) == 0x10) {
        tar = (tar & ~0x3FFu) | ((tar + (1u << (csw & 7))) & 0x3FFu);
    }
}

}  // namespace qz::probe::test
