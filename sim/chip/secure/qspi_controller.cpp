/*
 * Simulates a QSPI controller that drives a serial NOR flash model byte by byte. Register writes
 * fill the configuration, and the write that completes it calls Start, which sends the command
 * phases. From there active_ marks the transfer as open: data-register accesses move its bytes and
 * Complete closes it, while in automatic polling each status read runs one short flash transfer of
 * its own. The same flash bytes also show through a read-only memory window.
 */
#include "sim/chip/secure/qspi_controller.h"

namespace qz::sim {

using namespace qspi;

namespace {

constexpr uint32_t kInstructionMask = 0xFF;
constexpr uint32_t kInstructionModeShift = 8;
constexpr uint32_t kAddressModeShift = 10;
constexpr uint32_t kAddressSizeShift = 12;
constexpr uint32_t kAlternateModeShift = 14;
constexpr uint32_t kAlternateSizeShift = 16;
constexpr uint32_t kDummyShift = 18;
constexpr uint32_t kDummyMask = 0x1F;
constexpr uint32_t kDataModeShift = 24;
constexpr uint32_t kTwoBits = 3;

uint32_t Field(uint32_t word, uint32_t shift, uint32_t mask = kTwoBits) {
    return (word >> shift) & mask;
}

// The flash bytes at both flash aliases: reads only.
class QspiWindow : public BusDevice {
public:
    // The window keeps a plain reference, so the controller must outlive every holder of the
    // window.
    explicit QspiWindow(QspiController& qspi) : qspi_(qspi) {}

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override {
        // Busy() includes the stuckBusy fault, which therefore blocks the debugger here as well.
        // Other bus masters can read during a transfer.
        if (master == BusMaster::Debugger && qspi_.Busy()) {
            return BusStatus::Fault;
        }
        const std::vector<uint8_t>& bytes = qspi_.Flash().Bytes();
        value = 0;
        for (uint8_t i = 0; i < size; ++i) {
            value |= uint32_t{bytes[offset + i]} << (8 * i);
        }
        return BusStatus::Ok;
    }
    BusStatus Write(uint32_t, uint8_t, uint32_t, BusMaster) override { return BusStatus::Fault; }
    std::span<uint8_t> ReadBacking() override { return qspi_.Flash().Bytes(); }

private:
    QspiController& qspi_;
};

}  // namespace

QspiController::QspiController(uint32_t flashBytes) : flash_(flashBytes) {}

std::shared_ptr<BusDevice> QspiController::Window() {
    // Built on first use and then kept, so later calls return the same device.
    if (!window_) {
        window_ = std::make_shared<QspiWindow>(*this);
    }
    return window_;
}

void QspiController::Reset() {
    // The chip select must be released while active_ still tells that a transfer is open.
    if (active_) {
        flash_.Deselect();
    }
    active_ = false;
    ctl_ = dcfg_ = flags_ = dtlen_ = tcfg_ = addr_ = alte_ = mask_ = match_ = interval_ = 0;
    moved_ = 0;
    flash_.Reset();
}

bool QspiController::HasDataPhase() const {
    return Field(tcfg_, kDataModeShift) != 0;
}

void QspiController::Start() {
    if (active_) {
        flash_.Deselect();  // a new start ends the transfer under way
        active_ = false;
    }
    // Leaves before the flags are touched, so a start that is ignored keeps the earlier completion
    // and match flags.
    if ((ctl_ & kCtlEnable) == 0 || FunctionalMode() == kMemoryMapped) {
        return;
    }
    flags_ &= ~(kStatTransferComplete | kStatMatchFlag);
    moved_ = 0;
    active_ = true;
    if (FunctionalMode() == kAutoPolling) {
        return;  // each poll is a transfer of its own
    }
    flash_.Select();
    if (Field(tcfg_, kInstructionModeShift) != 0) {
        flash_.Exchange(static_cast<uint8_t>(tcfg_ & kInstructionMask));
    }
    if (Field(tcfg_, kAddressModeShift) != 0) {
        const uint32_t bytes = Field(tcfg_, kAddressSizeShift) + 1;
        // The address goes out highest byte first. Size field 2 means 3 bytes, so 0x012345 is sent
        // as 01, 23, 45.
        for (uint32_t i = bytes; i-- > 0;) {
            flash_.Exchange(static_cast<uint8_t>(addr_ >> (8 * i)));
        }
    }
    if (Field(tcfg_, kAlternateModeShift) != 0) {
        const uint32_t bytes = Field(tcfg_, kAlternateSizeShift) + 1;
        for (uint32_t i = bytes; i-- > 0;) {
            flash_.Exchange(static_cast<uint8_t>(alte_ >> (8 * i)));
        }
    }
    // The flash model works in whole bytes, so 8 dummy cycles become one filler byte and a
    // remainder is dropped: 6 cycles send nothing.
    for (uint32_t i = 0; i < Field(tcfg_, kDummyShift, kDummyMask) / 8; ++i) {
        flash_.Exchange(0xFF);
    }
    // A command without data is finished here. One with data stays active until the data register
    // has moved Length() bytes.
    if (!HasDataPhase()) {
        Complete();
    }
}

void QspiController::Complete() {
    flash_.Deselect();
    active_ = false;
    flags_ |= kStatTransferComplete;
}

// One complete status query: instruction, answer, deselect. The address, alternate and dummy
// phases are not sent in this mode.
void QspiController::Poll() {
    flash_.Select();
    flash_.Exchange(static_cast<uint8_t>(tcfg_ & kInstructionMask));
    uint32_t value = 0;
    // The answer is collected in a 32-bit word, first byte lowest, so at most 4 bytes are read
    // even if the length is greater.
    for (uint32_t i = 0; i < Length() && i < 4; ++i) {
        value |= uint32_t{flash_.Exchange(0xFF)} << (8 * i);
    }
    flash_.Deselect();
    lastPolled_ = value;
    const uint32_t differing = (value ^ match_) & mask_;
    // A set bit in differing is a masked bit that does not match. With mask 0x03, match 0x02 and
    // status 0x03, differing is 0x01: "any" matches because bit 1 agrees, "all" does not. With a
    // zero mask, "all" matches at once and "any" never does.
    const bool matched = (ctl_ & kCtlMatchAny) != 0 ? differing != mask_ : differing == 0;
    if (matched) {
        flags_ |= kStatMatchFlag;
        // Without stop on match the transfer stays active, and further status reads keep polling;
        // the match flag holds until it is cleared or a new start comes.
        if ((ctl_ & kCtlStopOnMatch) != 0) {
            active_ = false;
            flags_ |= kStatTransferComplete;
        }
    }
}

uint32_t QspiController::ReadStat() {
    // Polling comes before flags_ is copied, so a match shows in the very read that found it. If
    // that match stops the polling, the same read also shows transfer complete.
    if (active_ && FunctionalMode() == kAutoPolling) {
        Poll();
    }
    uint32_t value = flags_;
    if (active_ && FunctionalMode() != kAutoPolling) {
        value |= kStatFifoReady;
    }
    return value;
}

BusStatus QspiController::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    switch (offset & ~3u) {
        case kCtl:
            // Busy is worked out on each read and never stored in ctl_, so it follows active_ and
            // the fault directly.
            value = (ctl_ & ~kCtlBusy) | (Busy() ? kCtlBusy : 0);
            break;
        case kDcfg:
            value = dcfg_;
            break;
        case kStat:
            value = ReadStat();
            break;
        case kDtlen:
            value = dtlen_;
            break;
        case kTcfg:
            value = tcfg_;
            break;
        case kAddr:
            value = addr_;
            break;
        case kAlte:
            value = alte_;
            break;
        case kData:
            value = 0;
            if (active_ && FunctionalMode() == kIndirectRead) {
                // Bytes are packed lowest first and stop at the length. With dtlen_ 5, six bytes
                // are due: the first word read takes 4, the second takes 2 with its upper half 0
                // and completes the transfer.
                for (uint8_t i = 0; i < size && moved_ < Length(); ++i, ++moved_) {
                    value |= uint32_t{flash_.Exchange(0xFF)} << (8 * i);
                }
                if (moved_ >= Length()) {
                    Complete();
                }
            } else if (FunctionalMode() == kAutoPolling) {
                // Gives the status last polled without asking the flash again, also after a match
                // has ended the polling.
                value = lastPolled_;
            }
            // Returns here because value already starts at the byte asked for; the narrowing below
            // would shift it a second time.
            return BusStatus::Ok;
        case kStatMask:
            value = mask_;
            break;
        case kStatMatch:
            value = match_;
            break;
        case kInterval:
            value = interval_;
            break;
        default:
            value = 0;
            return BusStatus::Ok;
    }
    if (size != 4) {
        // Picks the part of the register that was addressed: a 2-byte read at offset 2 shifts by
        // 16 and keeps 0xFFFF.
        value >>= 8 * (offset & 3u);
        value &= size == 1 ? 0xFFu : 0xFFFFu;
    }
    return BusStatus::Ok;
}

BusStatus QspiController::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (offset == kData) {
        if (active_ && FunctionalMode() == kIndirectWrite) {
            // Narrow writes are accepted and count by their size, so a byte write moves one byte.
            // Bytes beyond the length are dropped.
            for (uint8_t i = 0; i < size && moved_ < Length(); ++i, ++moved_) {
                flash_.Exchange(static_cast<uint8_t>(value >> (8 * i)));
            }
            if (moved_ >= Length()) {
                Complete();
            }
        }
        return BusStatus::Ok;
    }
    if (size != 4) {
        return BusStatus::Fault;
    }
    switch (offset) {
        case kCtl:
            ctl_ = value & ~kCtlBusy;
            if ((ctl_ & kCtlEnable) == 0 && active_) {
                // Disabling ends a transfer under way (the host's set-up starts that way).
                flash_.Deselect();
                active_ = false;
            }
            break;
        case kDcfg:
            dcfg_ = value;
            break;
        case kStatc:
            // Writing 1 clears a flag; only these two are stored and can be cleared.
            flags_ &= ~(value & (kStatTransferComplete | kStatMatchFlag));
            break;
        case kDtlen:
            dtlen_ = value;
            break;
        case kTcfg:
            tcfg_ = value;
            // Start reads the length and alternate registers as they stand, so the host must write
            // them before the write that triggers it. With an address phase that trigger is the
            // address write below, which needs tcfg_ set first.
            if (Field(tcfg_, kAddressModeShift) == 0) {
                Start();
            }
            break;
        case kAddr:
            addr_ = value;
            if (Field(tcfg_, kAddressModeShift) != 0) {
                Start();
            }
            break;
        case kAlte:
            alte_ = value;
            break;
        case kStatMask:
            mask_ = value;
            break;
        case kStatMatch:
            match_ = value;
            break;
        case kInterval:
            interval_ = value;
            break;
        default:
            break;
    }
    return BusStatus::Ok;
}

}  // namespace qz::sim
