/*
 * Turns scans of the JTAG data register into debug-port operations in two halves. CaptureDr fixes
 * the acknowledge and the outgoing data before the request is known, and UpdateDr then carries the
 * request out. They share result_, which hands a read's value to a later scan, and discard_, which
 * makes UpdateDr drop the request whose capture said WAIT or nothing.
 */
#include "sim/dp/jtag_dp.h"

namespace qz::sim {

uint8_t JtagDp::DrLength(uint64_t instruction) const {
    switch (instruction) {
        case kIrAbort:
        case kIrDpacc:
        case kIrApacc:
            return kDpaccLength;
        case kIrIdcode:
            return 32;
        default:
            return 1;  // BYPASS, and every instruction the DP does not implement
    }
}

uint64_t JtagDp::CaptureDr(uint64_t instruction) {
    switch (instruction) {
        case kIrIdcode:
            return idcode_;
        case kIrDpacc:
        case kIrApacc: {
            const std::optional<FaultKind> fault = port_.Faults().Next(instruction == kIrApacc, {}, {});
            discard_ = fault == FaultKind::Wait || fault == FaultKind::NoAck;
            if (fault == FaultKind::NoAck) {
                return (uint64_t{1} << kDpaccLength) - 1;  // TDO floating high
            }
            // The acknowledge stays OK/FAULT, so the debugger learns of the fault from the sticky
            // flag in CTRL/STAT. An AP request in this same scan is then refused by UpdateDr,
            // while a DP request still runs.
            if (fault == FaultKind::Fault) {
                port_.SetFlags(kStickyErr);
            }
            if (fault == FaultKind::Wait && (port_.ReadCtrlStat() & kOrunDetect)) {
                port_.SetFlags(kStickyOrun);
            }
            const uint8_t ack = fault == FaultKind::Wait ? kJtagAckWait : kJtagAckOkFault;
            return ack | (uint64_t{result_} << 3);
        }
        default:
            return 0;
    }
}

void JtagDp::UpdateDr(uint64_t instruction, uint64_t value) {
    const uint32_t data = static_cast<uint32_t>(value >> 3);
    // Handled ahead of the discard_ test, so an abort gets through even after a WAIT.
    if (instruction == kIrAbort) {
        port_.WriteAbort(data, true);
        return;
    }
    if (instruction != kIrDpacc && instruction != kIrApacc) {
        return;
    }
    if (discard_) {
        discard_ = false;
        return;
    }
    const bool read = (value & 1u) != 0;
    // Bits 2:1 holding 2 give address 0x8, which is SELECT.
    const uint8_t address = static_cast<uint8_t>((value >> 1) & 0x3) << 2;
    if (instruction == kIrApacc) {
        // A JTAG-DP does not start AP transactions while a sticky flag is set.
        if (port_.StickySet()) {
            return;
        }
        if (read) {
            // A DPACC or APACC scan that follows shifts this out; a request refused for a sticky
            // flag leaves the older value in place.
            result_ = port_.ReadAp(address).value;
        } else {
            port_.WriteAp(address, data);
        }
        return;
    }
    if (read) {
        switch (address) {
            case kDpDpidr:
                result_ = port_.Dpidr();
                break;
            case kDpCtrlStat:
                result_ = port_.ReadBank4(true);
                break;
            case kDpSelect:
                result_ = port_.Select();
                break;
            case kDpRdbuff:
                result_ = 0;
                break;  // reads as zero; its scan fetched the last result
        }
        return;
    }
    switch (address) {
        case kDpCtrlStat:
            port_.WriteBank4(data, true);
            break;
        case kDpSelect:
            port_.WriteSelect(data);
            break;
        default:
            break;
    }
}

}  // namespace qz::sim
