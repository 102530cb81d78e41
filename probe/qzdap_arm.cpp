#include "probe/qzdap_arm.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "platform/sleep.h"
#include "probe/arm_registers.h"
#include "probe/dap_result.h"

namespace qz::probe {

using namespace arm;

namespace {

// Bytes from `address` to the end of its 1 KB auto-increment block (whole words).
uint32_t BytesToTarBoundary(uint32_t address) {
    return kTarAutoIncBlock - (address & (kTarAutoIncBlock - 4));
}

uint32_t LoadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

void StoreLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<uint8_t>(v >> (8 * i));
    }
}

bool BadBlockLength(size_t length) {
    return length == 0 || length % 4 != 0 || length > QZDap_ARM::kMaxBlockBytes;
}

}  // namespace

uint32_t QZDap_ARM::ReadD32(uint32_t address, uint32_t& value) {
    uint32_t drw = 0;
    bool reached = false;
    const uint32_t w = AccessData(kCswSize32, address, true, drw, reached);
    if (reached) {
        value = std::rotr(drw, static_cast<int>(8 * (address & 3)));
    }
    return w;
}

uint32_t QZDap_ARM::ReadD16(uint32_t address, uint16_t& value) {
    uint32_t drw = 0;
    if (uint32_t w = ReadSized(address, kCswSize16, drw)) {
        return w;
    }
    value = static_cast<uint16_t>(drw >> (8 * (address & 2)));
    return kResultOk;
}

uint32_t QZDap_ARM::ReadD8(uint32_t address, uint8_t& value) {
    uint32_t drw = 0;
    if (uint32_t w = ReadSized(address, kCswSize8, drw)) {
        return w;
    }
    value = static_cast<uint8_t>(drw >> (8 * (address & 3)));
    return kResultOk;
}

uint32_t QZDap_ARM::WriteD32(uint32_t address, uint32_t value) {
    return WriteSized(address, kCswSize32, value);
}

uint32_t QZDap_ARM::WriteD16(uint32_t address, uint16_t value) {
    return WriteSized(address, kCswSize16, static_cast<uint32_t>(value) << (8 * (address & 2)));
}

uint32_t QZDap_ARM::WriteD8(uint32_t address, uint8_t value) {
    return WriteSized(address, kCswSize8, static_cast<uint32_t>(value) << (8 * (address & 3)));
}

uint32_t QZDap_ARM::ReadSized(uint32_t address, uint32_t cswSize, uint32_t& drw) {
    bool reached = false;
    return AccessData(cswSize, address, true, drw, reached);
}

uint32_t QZDap_ARM::WriteSized(uint32_t address, uint32_t cswSize, uint32_t drw) {
    bool reached = false;
    return AccessData(cswSize, address, false, drw, reached);
}

template <typename MoveChunk>
uint32_t QZDap_ARM::TransferBlock(uint32_t address, size_t length, MoveChunk moveChunk) {
    if (BadBlockLength(length)) {
        return kResultBadArgument;
    }
    if (uint32_t w = SetupCsw(kCswSize32 | kCswAddrIncSingle)) {
        return w;
    }
    DapCommands dap(*session_.exchange);
    for (size_t done = 0; done < length;) {
        const uint32_t at = address + static_cast<uint32_t>(done);
        const size_t chunk = std::min<size_t>(length - done, BytesToTarBoundary(at));
        if (uint32_t w = WriteAP(kApTar, at)) {
            return w;
        }
        if (uint32_t w = moveChunk(dap, done, chunk)) {
            return w;
        }
        done += chunk;
    }
    return CheckStickyErrors();
}

uint32_t QZDap_ARM::ReadBlock(uint32_t address, std::span<uint8_t> buffer) {
    std::vector<uint32_t> words;
    return TransferBlock(address, buffer.size(), [&](DapCommands& dap, size_t done, size_t chunk) {
        words.assign(chunk / 4, 0);
        if (uint32_t w = CheckStatus(dap.ReadBlock(kReqApDrw, words))) {
            return w;
        }
        for (size_t i = 0; i < words.size(); ++i) {
            StoreLe32(&buffer[done + 4 * i], words[i]);
        }
        return kResultOk;
    });
}

uint32_t QZDap_ARM::WriteBlock(uint32_t address, std::span<const uint8_t> buffer) {
    std::vector<uint32_t> words;
    return TransferBlock(address, buffer.size(), [&](DapCommands& dap, size_t done, size_t chunk) {
        words.resize(chunk / 4);
        for (size_t i = 0; i < words.size(); ++i) {
            words[i] = LoadLe32(&buffer[done + 4 * i]);
        }
        return CheckStatus(dap.WriteBlock(kReqApDrw, words));
    });
}

namespace {

// Moves [address, address + length) with the accesses `access` offers, in the order the bus
// wants them: a byte and a half-word up to word alignment, word blocks that end at TAR
// boundaries, then a half-word and a byte. `address` follows each access that succeeded.
template <typename Access>
uint32_t MoveMemory(QZDap_Core& core, uint32_t& address, size_t length, Access& access) {
    size_t pos = 0;
    auto left = [&] { return length - pos; };
    auto advance = [&](size_t n) {
        pos += n;
        address += static_cast<uint32_t>(n);
    };
    if ((address & 1) && left() > 0) {
        if (uint32_t w = access.Byte(address, pos)) {
            return w;
        }
        advance(1);
    }
    if ((address & 2) && left() > 1) {
        if (uint32_t w = access.Half(address, pos)) {
            return w;
        }
        advance(2);
    }
    while (left() > 3) {
        size_t chunk = BytesToTarBoundary(address);
        if (left() < chunk) {
            chunk = left() & ~size_t{3};
        }
        uint32_t w = access.Block(address, pos, chunk);
        if (ResultClass(w) == kResultErrorCleared) {
            // The block hit an error that is now cleared: take the chunk word by word.
            for (size_t i = 0; i < chunk; i += 4) {
                if (uint32_t ww = access.Word(address, pos)) {
                    return ww;
                }
                advance(4);
            }
            if (uint32_t ww = core.CheckStickyErrors()) {
                return ww;
            }
            continue;
        }
        if (w != kResultOk) {
            return w;
        }
        advance(chunk);
    }
    if (left() > 1) {
        if (uint32_t w = access.Half(address, pos)) {
            return w;
        }
        advance(2);
    }
    if (left() == 1) {
        if (uint32_t w = access.Byte(address, pos)) {
            return w;
        }
        advance(1);
    }
    return kResultOk;
}

// The accesses of ReadMem, each into the buffer at `pos`.
struct MemoryReader {
    QZDap_ARM& arm;
    std::span<uint8_t> buffer;

    uint32_t Byte(uint32_t address, size_t pos) { return arm.ReadD8(address, buffer[pos]); }
    uint32_t Half(uint32_t address, size_t pos) {
        uint16_t half = 0;
        if (uint32_t w = arm.ReadD16(address, half)) {
            return w;
        }
        buffer[pos] = static_cast<uint8_t>(half);
        buffer[pos + 1] = static_cast<uint8_t>(half >> 8);
        return kResultOk;
    }
    uint32_t Word(uint32_t address, size_t pos) {
        uint32_t word = 0;
        if (uint32_t w = arm.ReadD32(address, word)) {
            return w;
        }
        StoreLe32(&buffer[pos], word);
        return kResultOk;
    }
    uint32_t Block(uint32_t address, size_t pos, size_t bytes) {
        return arm.ReadBlock(address, buffer.subspan(pos, bytes));
    }
};

// The accesses of WriteMem, each from the buffer at `pos`.
struct MemoryWriter {
    QZDap_ARM& arm;
    std::span<const uint8_t> buffer;

    uint32_t Byte(uint32_t address, size_t pos) { return arm.WriteD8(address, buffer[pos]); }
    uint32_t Half(uint32_t address, size_t pos) {
        return arm.WriteD16(address, static_cast<uint16_t>(buffer[pos] | buffer[pos + 1] << 8));
    }
    uint32_t Word(uint32_t address, size_t pos) { return arm.WriteD32(address, LoadLe32(&buffer[pos])); }
    uint32_t Block(uint32_t address, size_t pos, size_t bytes) {
        return arm.WriteBlock(address, buffer.subspan(pos, bytes));
    }
};

}  // namespace

uint32_t QZDap_ARM::ReadMem(uint32_t& address, std::span<uint8_t> buffer) {
    MemoryReader reader{*this, buffer};
    return MoveMemory(*this, address, buffer.size(), reader);
}

uint32_t QZDap_ARM::WriteMem(uint32_t& address, std::span<const uint8_t> buffer) {
    MemoryWriter writer{*this, buffer};
    return MoveMemory(*this, address, buffer.size(), writer);
}

uint32_t QZDap_ARM::WaitPowerAcks(bool set) {
    const uint32_t start = platform::TickCountMs();
    // Bounded by time and by count, so that tests with scaled-down sleeps also end.
    for (uint32_t poll = 0;; ++poll) {
        uint32_t ctrlStat = 0;
        if (uint32_t w = ReadDP(kDpCtrlStat, ctrlStat)) {
            return w;
        }
        const uint32_t acks = ctrlStat & kPowerUpAcks;
        if (set ? acks == kPowerUpAcks : acks == 0) {
            return kResultOk;
        }
        if (platform::TickCountMs() - start >= kPowerAckTimeoutMs || poll >= kPowerAckTimeoutMs) {
            return kResultPowerUpTimeout;
        }
        platform::SleepMs(1);
    }
}

uint32_t QZDap_ARM::DebugInit() {
    const bool swd = session_.wireKind == kWireKindSwd;
    if (swd && Abort(kAbortAll) != kResultOk) {
        return kResultMissing;
    }
    if (uint32_t w = WriteDP(kDpCtrlStat, kPowerUpReqs)) {
        return w;
    }
    if (uint32_t w = WaitPowerAcks(true)) {
        return w;
    }
    if (swd) {
        if (uint32_t w = Abort(kAbortAll)) {
            return w;
        }
    }
    if (uint32_t w = WriteDP(kDpCtrlStat, kPowerUpReqs | kCdbgRstReq)) {
        return w;
    }
    // On JTAG-DP the sticky flags clear by writing ones to them.
    const uint32_t clear = swd ? 0 : (kStickyErr | kStickyCmp | kStickyOrun);
    return WriteDP(kDpCtrlStat, kPowerUpReqs | clear);
}

uint32_t QZDap_ARM::DebugDeInit() {
    if (session_.wireKind == kWireKindSwd && Abort(kAbortAll) != kResultOk) {
        return kResultMissing;
    }
    uint32_t ctrlStat = 0;
    if (uint32_t w = ReadDP(kDpCtrlStat, ctrlStat)) {
        return w;
    }
    if (uint32_t w = WriteDP(kDpCtrlStat, ctrlStat & ~kPowerUpReqs)) {
        return w;
    }
    return WaitPowerAcks(false);
}

}  // namespace qz::probe
