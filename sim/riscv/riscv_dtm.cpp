/*
 * Models the DTM's scan registers and turns dmi scans into calls on the connected DmiTarget.
 * UpdateDr starts an access and the next CaptureDr shows its outcome, so a host needs a second
 * scan to see what a read returned. Scans and direct callers of Access share sticky_: once set, it
 * blocks further accesses until a dtmcs reset bit or DmiReset clears it.
 */
#include "sim/riscv/riscv_dtm.h"

namespace qz::sim {

namespace {

constexpr uint64_t kDmireset = 1u << 16;
constexpr uint64_t kDmihardreset = 1u << 17;

}  // namespace

uint8_t RiscvDtm::DrLength(uint64_t instruction) const {
    switch (instruction) {
        case kDtmIdcode:
        case kDtmDtmcs:
            return 32;
        case kDtmDmi:
            // Address, 32 data bits and 2 op bits: 7 address bits make a 41-bit scan.
            return static_cast<uint8_t>(config_.abits + 34);
        default:
            return 1;  // BYPASS, and every instruction the DTM does not define
    }
}

uint32_t RiscvDtm::Dtmcs() const {
    const uint32_t abits = config_.abits;
    if (config_.version == 0) {
        // 0.11: idle 12:10 counts one more, address bits in 7:4 and 14:13, status 9:8.
        const uint32_t idle = config_.idle + 1u > 7 ? 7 : config_.idle + 1u;
        return (((abits >> 4) & 0x3) << 13) | (idle << 10) | (sticky_ << 8) | ((abits & 0xF) << 4);
    }
    // Idle 1, 7 address bits and version 1 give 0x1071; the version 0 layout above gives 0x870 for
    // the same idle and width.
    return ((config_.idle & 0x7u) << 12) | (sticky_ << 10) | ((abits & 0x3F) << 4) | (config_.version & 0xFu);
}

uint64_t RiscvDtm::CaptureDr(uint64_t instruction) {
    switch (instruction) {
        case kDtmIdcode:
            return config_.idcode;
        case kDtmDtmcs:
            return Dtmcs();
        case kDtmDmi: {
            // A sticky error hides a one-time result, and the capture uses that result up either
            // way. The sticky error itself survives the capture.
            const uint32_t op = sticky_ != 0 ? sticky_ : reported_;
            reported_ = 0;
            return (uint64_t{lastAddress_} << 34) | (uint64_t{readData_} << 2) | op;
        }
        default:
            return 0;
    }
}

void RiscvDtm::UpdateDr(uint64_t instruction, uint64_t value) {
    if (instruction == kDtmDtmcs) {
        if (value & (kDmireset | kDmihardreset)) {
            sticky_ = 0;
        }
        return;
    }
    if (instruction == kDtmDmi) {
        const uint32_t address = static_cast<uint32_t>(value >> 34) & ((1u << config_.abits) - 1u);
        Access(static_cast<uint32_t>(value & 3u), address, static_cast<uint32_t>(value >> 2));
    }
}

uint32_t RiscvDtm::Access(uint32_t op, uint32_t address, uint32_t data) {
    // A nop also leaves here, with lastAddress_ and readData_ untouched, so a host can scan out a
    // result without starting another access.
    if (sticky_ != 0 || (op != kDmiOpRead && op != kDmiOpWrite)) {
        return sticky_;  // an error holds every access off until dmireset
    }
    lastAddress_ = address;
    // passScans counts down only while an injected result is pending. With passScans 2 and
    // busyScans 1, the third access answers busy and, after a dmireset, the fourth goes through.
    const bool injecting = faults_.busyScans + faults_.failedScans + faults_.reservedScans > 0;
    if (injecting && faults_.passScans > 0) {
        --faults_.passScans;
    } else if (faults_.busyScans > 0) {
        --faults_.busyScans;
        sticky_ = kDmiResultBusy;
        return sticky_;
    } else if (faults_.reservedScans > 0 && faults_.failedScans == 0) {
        --faults_.reservedScans;
        reported_ = kDmiResultReserved;
        return reported_;
    } else if (faults_.failedScans > 0) {
        --faults_.failedScans;
        sticky_ = kDmiResultFailed;
        return sticky_;
    }
    bool ok = false;
    if (target_ != nullptr) {
        ok = op == kDmiOpRead ? target_->DmiRead(address, readData_) : target_->DmiWrite(address, data);
        // Recorded even when the target refused the access; injected results return earlier and
        // leave no record.
        performed_.push_back({op, address, op == kDmiOpRead ? readData_ : data});
    }
    if (!ok) {
        sticky_ = kDmiResultFailed;
    }
    return sticky_;
}

}  // namespace qz::sim
