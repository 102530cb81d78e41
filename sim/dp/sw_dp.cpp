#include "sim/dp/sw_dp.h"

namespace qz::sim {

namespace {

// While a sticky flag is set the debugger can still identify the port, read CTRL/STAT to see
// the flags and write ABORT to clear them; everything else, RDBUFF and RESEND included, faults.
bool ReachableWhileSticky(bool ap, bool read, uint8_t address) {
    if (ap) {
        return false;
    }
    return read ? (address == kDpDpidr || address == kDpCtrlStat) : address == kDpDpidr;
}

}  // namespace

SwdResponse SwDp::Transfer(uint8_t request, uint32_t writeData) {
    const bool ap = (request & kRequestAp) != 0;
    const bool read = (request & kRequestRead) != 0;
    const uint8_t address = request & kRequestAddressMask;
    if (!line_.SwdActive()) {
        line_.SwdPacket();
        return {kAckNone, 0};  // nobody drives the line: the probe reads 111
    }
    line_.SwdPacket();
    if (const std::optional<SwdResponse> multiDrop = MultiDrop(ap, read, address, writeData)) {
        return *multiDrop;
    }

    const std::optional<FaultKind> fault = port_.Faults().Next(ap, read, address);
    const bool overrunDetect = (port_.ReadCtrlStat() & kOrunDetect) != 0;
    if (fault == FaultKind::NoAck) {
        return {kAckNone, 0};
    }
    if (fault == FaultKind::Wait) {
        if (overrunDetect) {
            port_.SetFlags(kStickyOrun);
        }
        return {kAckWait, 0};
    }
    if (fault == FaultKind::Fault) {
        port_.SetFlags(kStickyErr);
        return {kAckFault, 0};
    }
    if (port_.StickySet() && !ReachableWhileSticky(ap, read, address)) {
        return {kAckFault, 0};
    }
    if (fault == FaultKind::WdataErr && !read) {
        // The ACK went out before the bad parity arrived: OK now, the write is dropped.
        port_.SetFlags(kWdataErr);
        return {kAckOk, 0};
    }
    if (!ap) {
        return Dp(read, address, writeData);
    }
    if (!read) {
        port_.WriteAp(address, writeData);
        return {kAckOk, 0};
    }
    const uint32_t previous = readBuffer_;
    readBuffer_ = port_.ReadAp(address).value;
    lastRead_ = previous;
    return {kAckOk, previous};
}

// DPv2 on a multi-drop line: TARGETSEL as the first packet after a line reset keeps the DP
// selected only when it names this DP; a deselected DP ignores the line until the next line
// reset. No target drives the acknowledge of TARGETSEL, so the probe always reads 111.
std::optional<SwdResponse> SwDp::MultiDrop(bool ap, bool read, uint8_t address, uint32_t writeData) {
    if (port_.Version() < kDpVersion2) {
        return std::nullopt;
    }
    const bool firstAfterReset = line_.LineResets() != lineResetsSeen_;
    lineResetsSeen_ = line_.LineResets();
    if (firstAfterReset) {
        deselected_ = false;
    }
    if (deselected_) {
        return SwdResponse{kAckNone, 0};
    }
    if (ap || read || address != kDpRdbuff) {
        return std::nullopt;
    }
    if (firstAfterReset) {
        deselected_ = !port_.TargetSelectMatches(writeData);
    }
    return SwdResponse{kAckNone, 0};
}

SwdResponse SwDp::Dp(bool read, uint8_t address, uint32_t writeData) {
    if (read) {
        uint32_t value = 0;
        switch (address) {
            case kDpDpidr:
                value = port_.Dpidr();
                break;
            case kDpCtrlStat:
                value = port_.ReadBank4(false);
                break;
            case kDpSelect:
                value = lastRead_;
                break;  // RESEND
            case kDpRdbuff:
                value = readBuffer_;
                break;
        }
        lastRead_ = value;
        return {kAckOk, value};
    }
    switch (address) {
        case kDpDpidr:
            port_.WriteAbort(writeData, false);
            break;
        case kDpCtrlStat:
            port_.WriteBank4(writeData, false);
            break;
        case kDpSelect:
            port_.WriteSelect(writeData);
            break;
        default:
            break;  // RDBUFF writes are ignored
    }
    return {kAckOk, 0};
}

}  // namespace qz::sim
