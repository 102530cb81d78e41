/*
 * Simulates fuse programming behind a control, an address and a data area. Data writes only
 * collect in pending_; a control write that raises the start bit in write mode merges them into
 * fuses_ at once. The end of the operation is seen later, as control-word reads use up readsLeft_
 * and swap the start bit for the done bit chosen at the start.
 */
#include "sim/chip/secure/efuse_controller.h"

#include "sim/chip/fmc_steps.h"

namespace qz::sim {

using namespace efuse;

namespace {
constexpr uint32_t kBusyReads = 2;
constexpr uint32_t kWordIndices = 4;
constexpr uint32_t kAbsentFirst = 136;
constexpr uint32_t kAbsentLast = 167;
constexpr uint32_t kByteOffsetDelta = 12;  // index i >= 4 lies at byte i + 12
}  // namespace

// The fuses, the faults and the program count survive a reset; unprogrammed data does not.
void EfuseController::Reset() {
    pending_.fill(0);
    ctl_ = 0;
    addr_ = 0;
    readsLeft_ = 0;
    doneBit_ = 0;
}

bool EfuseController::Exists(uint32_t byteOffset) {
    if (byteOffset < 4 * kWordIndices) {
        return true;
    }
    // Indices 136 to 167 lie at bytes 148 to 179: byte 148 gives 148 - 12 = 136, absent, while
    // byte 180 gives 168, present.
    const uint32_t index = byteOffset - kByteOffsetDelta;
    return index < kAbsentFirst || index > kAbsentLast;
}

BusStatus EfuseController::Read(uint32_t offset, uint8_t size, uint32_t& value) {
    const uint32_t word = offset & ~3u;
    uint32_t full = 0;
    if (word == kCtl) {
        // With neverEnds set, the countdown isn't even called, so the start bit stays up.
        if ((ctl_ & kCtlStart) && !faults_.neverEnds && fmcsteps::LastBusyRead(readsLeft_)) {
            ctl_ = (ctl_ & ~kCtlStart) | doneBit_;
        }
        full = ctl_;
    } else if (word == kAddr) {
        full = addr_;
    } else if (word >= kData && faults_.dataUnreadable) {
        return BusStatus::Fault;
    } else if (word >= kData && word - kData + 4 <= kFuseBytes) {
        for (uint32_t i = 0; i < 4; ++i) {
            const uint32_t at = word - kData + i;
            full |= Exists(at) ? uint32_t{fuses_[at]} << (8 * i) : 0;
        }
    }
    value = fmcsteps::PartOfWord(full, offset, size);
    return BusStatus::Ok;
}

BusStatus EfuseController::Write(uint32_t offset, uint8_t size, uint32_t value) {
    if (offset >= kData) {
        const uint32_t at = offset - kData;
        for (uint32_t i = 0; i < size && at + i < kFuseBytes; ++i) {
            pending_[at + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        return BusStatus::Ok;
    }
    if (size != 4) {
        return BusStatus::Fault;
    }
    if (offset == kAddr) {
        addr_ = value;
    } else if (offset == kCtl) {
        // Only a rise of the start bit starts work. Writing it again during an operation neither
        // restarts nor extends it.
        const bool start = (value & kCtlStart) && !(ctl_ & kCtlStart);
        // The host can neither set nor clear the done bits; a new start clears them.
        ctl_ = (value & ~(kCtlProgramDone | kCtlReadDone)) | (ctl_ & (kCtlProgramDone | kCtlReadDone));
        if (start) {
            Start();
        }
    }
    return BusStatus::Ok;
}

void EfuseController::Start() {
    ctl_ &= ~(kCtlProgramDone | kCtlReadDone);
    readsLeft_ = kBusyReads;
    const bool write = (ctl_ & kCtlWriteMode) != 0;
    doneBit_ = write ? kCtlProgramDone : kCtlReadDone;
    if (!write) {
        return;
    }
    const uint32_t index = addr_ & 0xFF;
    // Address word 0x0002 names word 2, bytes 8 to 11. 0x0405 names 4 bytes from index 5, bytes 17
    // to 20. For byte indices a count of 0 programs nothing, yet the operation still ends as done.
    const uint32_t first = index < kWordIndices ? 4 * index : index + kByteOffsetDelta;
    const uint32_t count = index < kWordIndices ? 4 : (addr_ >> 8) & 0xFF;
    for (uint32_t at = first; at < first + count && at < kFuseBytes; ++at) {
        if (Exists(at)) {
            fuses_[at] |= pending_[at];  // fuses only blow
        }
        // Cleared even where no fuse exists, so a later start can't program old data again.
        pending_[at] = 0;
    }
    ++programs_;
}

}  // namespace qz::sim
