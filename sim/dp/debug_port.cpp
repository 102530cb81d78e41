/*
 * Models the register side of a debug port: banked control and status registers, the abort
 * register, and the routing of AP accesses to attached access ports. The stored SELECT value
 * steers both sides, choosing the bank at address 4 as well as the AP and its register bank.
 * Failed AP accesses leave a sticky error in CTRL/STAT, which stays until the host clears it, by a
 * route that differs between JTAG and SWD.
 */
#include "sim/dp/debug_port.h"

namespace qz::sim {

DebugPort::DebugPort(DpConfig config) : config_(config) {}

void DebugPort::SetAccessPort(uint8_t index, std::shared_ptr<AccessPort> port) {
    aps_[index] = std::move(port);
}

// The acknowledges follow their requests at once, unless the scenario holds power-up back.
uint32_t DebugPort::ReadCtrlStat() const {
    // Acknowledges are derived on each read, so dropping a request drops its acknowledge too.
    uint32_t value = ctrlStat_ & ~(kCsysPwrUpAck | kCdbgPwrUpAck | kCdbgRstAck);
    if (!faults_.powerUpNeverAcks) {
        if (ctrlStat_ & kCsysPwrUpReq) {
            value |= kCsysPwrUpAck;
        }
        if (ctrlStat_ & kCdbgPwrUpReq) {
            value |= kCdbgPwrUpAck;
        }
    }
    // Outside the fault check: a debug reset is acknowledged even while power-up is held back.
    if (ctrlStat_ & kCdbgRstReq) {
        value |= kCdbgRstAck;
    }
    return value;
}

void DebugPort::WriteCtrlStat(uint32_t value, bool jtag) {
    ctrlStat_ = (ctrlStat_ & ~kCtrlStatWritable) | (value & kCtrlStatWritable);
    // Over JTAG, writing 1 clears a sticky flag and writing 0 leaves it; over SWD these flags are
    // cleared through WriteAbort().
    if (jtag) {
        ctrlStat_ &= ~(value & (kStickyErr | kStickyCmp | kStickyOrun));
    }
}

void DebugPort::SetIdentity(uint32_t dpidr, uint32_t targetId) {
    config_.dpidr = dpidr;
    config_.targetId = targetId;
}

bool DebugPort::TargetSelectMatches(uint32_t targetSel) const {
    return (targetSel & kTargetIdMask) == (config_.targetId & kTargetIdMask) &&
           (targetSel >> kTargetSelInstanceShift) == config_.targetInstance;
}

uint32_t DebugPort::ReadBank4(bool jtag) const {
    const uint32_t bank = select_ & kSelectDpBankMask;
    switch (bank) {
        case kDpBankCtrlStat:
            return ReadCtrlStat();
        case kDpBankDlcr:
            return jtag ? 0 : dlcr_;
        case kDpBankTargetId:
            return Version() >= kDpVersion2 ? config_.targetId : 0;
        case kDpBankDlpidr:
            return Version() >= kDpVersion2
                       ? (uint32_t{config_.targetInstance} << kTargetSelInstanceShift | kDlpidrProtocolV2)
                       : 0;
        default:
            return 0;
    }
}

void DebugPort::WriteBank4(uint32_t value, bool jtag) {
    switch (select_ & kSelectDpBankMask) {
        case kDpBankCtrlStat:
            WriteCtrlStat(value, jtag);
            break;
        case kDpBankDlcr:
            if (!jtag) {
                // Only the turnaround field is taken from the host; other written bits are
                // dropped.
                dlcr_ = kDlcrReset | (value & kDlcrTurnround);
            }
            break;
        default:
            break;
    }
}

void DebugPort::WriteAbort(uint32_t value, bool jtag) {
    if (value & kAbortDapAbort) {
        if (AccessPort* ap = SelectedAp()) {
            ap->Abort();
        }
        faults_.DapAbort();
    }
    // The clear bits below act for SWD only; a JTAG abort ends here.
    if (jtag) {
        return;
    }
    if (value & kAbortStkCmpClr) {
        ctrlStat_ &= ~kStickyCmp;
    }
    if (value & kAbortStkErrClr) {
        ctrlStat_ &= ~kStickyErr;
    }
    if (value & kAbortWdErrClr) {
        ctrlStat_ &= ~kWdataErr;
    }
    if (value & kAbortOrunErrClr) {
        ctrlStat_ &= ~kStickyOrun;
    }
}

AccessPort* DebugPort::SelectedAp() const {
    return aps_[select_ >> kSelectApSelShift].get();
}

// Tests the derived acknowledge, not the request, so a held-back power-up also makes AP accesses
// fail.
bool DebugPort::ApPowered() const {
    return !config_.apNeedsPowerUp || (ReadCtrlStat() & kCdbgPwrUpAck) != 0;
}

ApRead DebugPort::ReadAp(uint8_t address) {
    // SELECT supplies bits 7:4 and the address bits 3:2: bank 0xF0 with address 0xC gives register
    // 0xFC.
    const uint8_t reg = static_cast<uint8_t>((select_ & kSelectApBankMask) | (address & 0xC));
    AccessPort* ap = SelectedAp();
    ApRead result;
    if (!ApPowered()) {
        // An unpowered AP is an error, but an empty slot is not: the result keeps its defaults and
        // counts as a good read.
        result.error = true;
    } else if (ap != nullptr) {
        result = ap->Read(reg);
    }
    if (result.error) {
        ctrlStat_ |= kStickyErr;
        ctrlStat_ &= ~kReadOk;
        result.value = 0;
    } else {
        ctrlStat_ |= kReadOk;
    }
    return result;
}

void DebugPort::WriteAp(uint8_t address, uint32_t value) {
    const uint8_t reg = static_cast<uint8_t>((select_ & kSelectApBankMask) | (address & 0xC));
    AccessPort* ap = SelectedAp();
    // Short-circuiting keeps the write from reaching an unpowered AP; a write to an empty slot is
    // dropped and succeeds.
    const bool ok = ApPowered() && (ap == nullptr || ap->Write(reg, value));
    if (!ok) {
        ctrlStat_ |= kStickyErr;
    }
}

}  // namespace qz::sim
