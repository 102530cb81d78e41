/*
 * Gives a simulated probe its RISC-V commands and the target behind them. RegisterRiscvCommands
 * wraps the handlers the table already holds, and each wrapper chooses at run time between the old
 * handler, a forced status and Answer. AttachRiscv builds the hart and debug module when the
 * target has a DTM, and without one the wrappers fall through. DMI commands call the DTM directly
 * while scan commands clock the whole JTAG chain, yet both share the DTM's state, so a sticky
 * error raised by a raw scan also meets the next DMI command.
 */
#include "sim/riscv/riscv_firmware.h"

#include <vector>

#include "sim/firmware/debug_side.h"
#include "sim/firmware/probe_firmware.h"

namespace qz::sim {

namespace {

constexpr uint8_t kDmiAccess = 0xEC;
constexpr uint8_t kDmiBlock = 0xED;
constexpr uint8_t kDtmConfig = 0xEE;
constexpr uint8_t kJtagIr = 0xEF;
constexpr uint8_t kJtagDr = 0xF0;
constexpr uint8_t kStatusBadRequest = 0x02;
constexpr uint8_t kStatusDmiFailed = 0x04;
constexpr uint8_t kStatusNotConfigured = 0x05;
constexpr int kFirmwareDmiAttempts = 8;
constexpr uint32_t kMaxBlockBytes = 500;
constexpr uint32_t kMaxDrBits = 64;

constexpr uint32_t kDebugBlockBase = 0xE0042000;
constexpr uint32_t kDebugBlockSize = 0x10;
constexpr uint32_t kResetCommandOffset = 0x08;
constexpr uint32_t kResetKeyOffset = 0x0C;
constexpr uint32_t kResetKey = 0x3A6B8405;

// The chip's debug reset key and command words: the key written to +0x0C arms one reset
// command; a 1 written to +0x08 then resets the hart.
class ResetControl : public BusDevice {
public:
    explicit ResetControl(DebugModule& module) : module_(module) {}
    BusStatus Read(uint32_t offset, uint8_t, uint32_t& value, BusMaster) override {
        // The first two words read back as written; the command and key words read as 0.
        value = offset < kResetCommandOffset ? words_[offset / 4] : 0;
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) override {
        if (size != 4) {
            return BusStatus::Ok;
        }
        if (offset == kResetKeyOffset) {
            // A wrong key disarms a reset that an earlier right key had armed.
            armed_ = value == kResetKey;
        } else if (offset == kResetCommandOffset) {
            if (armed_ && (value & 1u)) {
                module_.SystemReset();
            }
            // A full-word command write uses up the key even with bit 0 clear, so the next reset
            // needs the key again.
            armed_ = false;
        } else {
            words_[offset / 4] = value;
        }
        return BusStatus::Ok;
    }

private:
    DebugModule& module_;
    uint32_t words_[2] = {};
    bool armed_ = false;
};

// Little-endian, with no bounds check: callers test the request size first. Bytes 34 12 give
// 0x1234.
uint32_t Le(std::span<const uint8_t> bytes, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

// The firmware's own DMI access: retried after dmireset while the DTM answers busy or failed.
bool FirmwareDmi(RiscvDtm& dtm, uint32_t op, uint32_t address, uint32_t data, uint32_t& read) {
    // Without the DmiReset after a failure, the next Access would be turned away unperformed.
    // Seven injected busy results in a row are absorbed by the eight attempts, while eight fail
    // the command. After a write, `read` merely holds the value of an earlier read.
    for (int attempt = 0; attempt < kFirmwareDmiAttempts; ++attempt) {
        if (dtm.Access(op, address, data) == 0) {
            read = dtm.LastReadData();
            return true;
        }
        dtm.DmiReset();
    }
    return false;
}

// Scans through the whole chain bit by bit, every device but the DTM in BYPASS; starts and
// ends in Run-Test/Idle.
void ScanIr(JtagChain& chain, size_t dtmIndex, uint32_t instruction) {
    // Device 0 goes in first, because the first bits shifted travel furthest, to the device
    // nearest TDO. All ones in an instruction register select BYPASS.
    std::vector<bool> bits;
    for (size_t d = 0; d < chain.DeviceCount(); ++d) {
        const uint8_t length = chain.Device(d).IrLength();
        for (uint8_t i = 0; i < length; ++i) {
            bits.push_back(d == dtmIndex ? ((instruction >> i) & 1u) != 0 : true);
        }
    }
    // From Run-Test/Idle these clocks pass Select-DR, Select-IR and Capture-IR and arrive in
    // Shift-IR.
    for (bool tms : {false, true, true, false, false}) {
        chain.Clock(tms, true);
    }
    // TMS rises together with the last bit, which is still shifted on the way to Exit1-IR. The two
    // clocks after the loop pass Update-IR, where the instruction takes effect, and return to
    // Run-Test/Idle.
    for (size_t i = 0; i < bits.size(); ++i) {
        chain.Clock(i + 1 == bits.size(), bits[i]);
    }
    chain.Clock(true, true);
    chain.Clock(false, true);
}

uint64_t ScanDr(JtagChain& chain, size_t dtmIndex, uint32_t count, uint64_t tdi) {
    std::vector<bool> bits;
    for (size_t d = 0; d < chain.DeviceCount(); ++d) {
        if (d == dtmIndex) {
            for (uint32_t i = 0; i < count; ++i) {
                bits.push_back(((tdi >> i) & 1u) != 0);
            }
        } else {
            // One bit per other device is right while those devices are in BYPASS, as ScanIr
            // leaves them.
            bits.push_back(true);
        }
    }
    for (bool tms : {false, true, false, false}) {
        chain.Clock(tms, true);
    }
    uint64_t tdo = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
        const bool out = chain.Clock(i + 1 == bits.size(), bits[i]);
        // Each device ahead of the DTM delays its data by one bit: with dtmIndex 1 and 8 bits,
        // outputs 1 to 8 become bits 0 to 7 of the result.
        if (i >= dtmIndex && i < dtmIndex + count && out) {
            tdo |= uint64_t{1} << (i - dtmIndex);
        }
    }
    chain.Clock(true, true);
    chain.Clock(false, true);
    return tdo;
}

void Answer(ProbeFirmware& fw, RiscvSide& side, std::span<const uint8_t> r, DapReply& reply) {
    const uint8_t command = r[0];
    reply.Put8(command);
    RiscvDtm& dtm = *side.dtm;
    DebugSide& debug = fw.State<DebugSide>();
    switch (command) {
        case kDmiAccess:
        case kDmiBlock: {
            const size_t header = command == kDmiAccess ? 6 : 6;
            if (r.size() < header) {
                reply.Put8(kStatusBadRequest);
                return;
            }
            // A width of 0 means 0xEE has not set one, and the DTM's own applies. A differing
            // width is refused before any access is made.
            if (side.addressBits != 0 && side.addressBits != dtm.Config().abits) {
                reply.Put8(kStatusNotConfigured);
                return;
            }
            const uint32_t address = Le(r, 1, 2);
            const uint32_t op = r[3];
            const uint32_t length = Le(r, 4, 2);
            const bool write = op == kDmiOpWrite;
            // A block length of 0 passes and answers success without an access; the largest block
            // is 125 words. A read must also fit the reply behind the echo and status bytes.
            const bool lengthOk =
                command == kDmiAccess ? length == 4 : (length % 4 == 0 && length <= kMaxBlockBytes);
            if ((op != kDmiOpRead && !write) || !lengthOk || (write && r.size() < header + length) ||
                (!write && 2 + length > reply.Capacity())) {
                reply.Put8(kStatusBadRequest);
                return;
            }
            std::vector<uint32_t> words(length / 4);
            // Every word goes to the same address, which suits a data register that abstractauto
            // re-triggers. A failure part way leaves the earlier accesses done. Read words are
            // held back until all have succeeded, because the status byte precedes them in the
            // reply.
            for (size_t i = 0; i < words.size(); ++i) {
                uint32_t read = 0;
                const uint32_t data = write ? Le(r, header + 4 * i, 4) : 0;
                if (!FirmwareDmi(dtm, op, address, data, read)) {
                    reply.Put8(kStatusDmiFailed);
                    return;
                }
                words[i] = read;
            }
            reply.Put8(0);
            if (!write) {
                for (uint32_t w : words) {
                    reply.Put32(w);
                }
            }
            return;
        }
        case kDtmConfig:
            if (r.size() < 6) {
                reply.Put8(kStatusBadRequest);
                return;
            }
            side.dmiInstruction = Le(r, 1, 2);
            // Later DMI commands compare this with the DTM's width, so 7 matches the default DTM
            // and 6 makes them answer not configured.
            side.addressBits = r[5];
            reply.Put8(0);
            return;
        case kJtagIr:
            if (r.size() < 5) {
                reply.Put8(kStatusBadRequest);
                return;
            }
            // The request carries four bytes, but ScanIr sends only the low bits that fit the
            // DTM's instruction register, five here.
            ScanIr(debug.target->Chain(), side.dtmIndex, Le(r, 1, 4));
            reply.Put8(0);
            return;
        case kJtagDr: {
            // A request too short to hold the count is given a count of 0 and so refused. A 41-bit
            // scan needs 6 data bytes, 9 in the whole request. The cap of 64 keeps the data within
            // one uint64_t.
            const uint32_t bits = r.size() >= 3 ? r[2] : 0;
            const size_t bytes = (bits + 7) / 8;
            if (bits == 0 || bits > kMaxDrBits || r.size() < 3 + bytes) {
                reply.Put8(kStatusBadRequest);
                return;
            }
            uint64_t tdi = 0;
            for (size_t i = 0; i < bytes; ++i) {
                tdi |= uint64_t{r[3 + i]} << (8 * i);
            }
            // Nothing is retried on this path: the host gets the op bits as captured and has to
            // clear a sticky error itself.
            const uint64_t tdo = ScanDr(debug.target->Chain(), side.dtmIndex, bits, tdi);
            reply.Put8(0);
            for (size_t i = 0; i < bytes; ++i) {
                reply.Put8(static_cast<uint8_t>(tdo >> (8 * i)));
            }
            return;
        }
        default:
            reply.Put8(kStatusBadRequest);
            return;
    }
}

}  // namespace

void RegisterRiscvCommands(CommandTable& table) {
    for (uint8_t command = kDmiAccess; command <= kJtagDr; ++command) {
        const DapHandler* found = table.Find(command);
        // The old handler is copied into the lambda, so it can still be called after Register puts
        // the wrapper in its place.
        DapHandler echo = found != nullptr ? *found : DapHandler{};
        table.Register(command, [echo](ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
            RiscvSide& side = fw.State<RiscvSide>();
            const auto& byCommand = fw.Spec().vendorStatusByCommand;
            const auto status = byCommand.find(request[0]);
            // This is tested per request, since one table entry has to serve probes with and
            // without a DTM. With no earlier handler the reply stays untouched.
            if (!side.dtm) {
                if (echo) {
                    echo(fw, request, reply);
                }
                return;
            }
            // A forced status answers before the request reaches the DTM, so nothing on the target
            // changes; a listed status of 0 counts as none.
            if (status != byCommand.end() && status->second != 0) {
                reply.Put8(request[0]);
                reply.Put8(status->second);
                return;
            }
            Answer(fw, side, request, reply);
            // The cut comes after the command has run, so its effects on the target stand although
            // the host sees a short reply.
            if (side.shortReply && side.shortReply->command == request[0] &&
                reply.Bytes().size() > side.shortReply->length) {
                reply.Bytes().resize(side.shortReply->length);
            }
        });
    }
}

void AttachRiscv(ProbeFirmware& fw, const ProbeSpec& spec) {
    DebugSide& debug = fw.State<DebugSide>();
    if (!debug.target || !debug.target->Dtm()) {
        return;
    }
    const RiscvConfig config = ParseRiscvConfig(spec.target);
    RiscvSide& side = fw.State<RiscvSide>();
    side.dtm = debug.target->Dtm();
    side.dtmIndex = debug.target->DtmIndex();
    // The order follows the references: the module needs the hart, and the DTM and reset block
    // need the module. RiscvSide declares the hart before the module, so the module is destroyed
    // first.
    side.hart = std::make_unique<Rv32Hart>(*debug.bus, config.hart);
    side.module = std::make_unique<DebugModule>(*debug.bus, *side.hart, config.module);
    side.dtm->Connect(side.module.get());
    side.dtm->Faults() = config.dmi;
    side.shortReply = config.shortReply;
    // A device already mapped at this address is kept, and then no reset block is added.
    if (debug.bus->Find(kDebugBlockBase) == nullptr) {
        debug.bus->Map(kDebugBlockBase, kDebugBlockSize, std::make_shared<ResetControl>(*side.module));
    }
}

bool PaceRiscv(ProbeFirmware& fw) {
    RiscvSide& side = fw.State<RiscvSide>();
    return side.module && side.module->Pace() != 0;
}

}  // namespace qz::sim
