/*
 * Derives the link state of an SWJ port from the line levels alone. Outside dormant, Clock counts
 * runs of ones; the zero that ends a run of five or more starts collecting bits, which CheckSelect
 * compares with the select codes after 16 and 31 bits. In dormant, ClockDormant looks for the
 * selection alert and then an activation code. State changes go through EnterState, which discards
 * half-finished matches.
 */
#include "sim/wire/swj_monitor.h"

#include <algorithm>

namespace qz::sim {

namespace {
// Keeps the counter from wrapping on a line held high; it lies far above both thresholds, so
// comparisons are unaffected.
constexpr uint32_t kRunCap = 1u << 20;
}

SwjMonitor::SwjMonitor(LinkState start) : SwjMonitor(start, Codes{}) {}

SwjMonitor::SwjMonitor(LinkState start, Codes codes) : state_(start), codes_(std::move(codes)) {}

// onesRun_ is kept: the standard JTAG-to-SWD code ends in three ones, which count towards the line
// reset that follows.
void SwjMonitor::EnterState(LinkState state) {
    state_ = state;
    collecting_ = false;
    lineResetPending_ = false;
    swdActive_ = false;
    idleAfterReset_ = 0;
    windowLow_ = windowHigh_ = 0;
    afterAlert_ = -1;
}

void SwjMonitor::ClockBits(std::span<const uint8_t> bits, size_t count) {
    count = std::min(count, bits.size() * 8);
    for (size_t i = 0; i < count; ++i) {
        Clock(((bits[i / 8] >> (i % 8)) & 1u) != 0);
    }
}

void SwjMonitor::SwdPacket() {
    onesRun_ = 0;
    collecting_ = false;
    lineResetPending_ = false;
}

void SwjMonitor::Clock(bool level) {
    if (state_ == LinkState::Dormant) {
        ClockDormant(level);
        return;
    }
    if (level) {
        onesRun_ = std::min(onesRun_ + 1, kRunCap);
        if (state_ == LinkState::Swd) {
            // Anything but idle after activation is a header the target cannot complete.
            swdActive_ = false;
            if (onesRun_ >= kLineResetOnes) {
                // Equality counts a run once, at its 50th one, however long it goes on.
                if (onesRun_ == kLineResetOnes) {
                    ++lineResets_;
                }
                lineResetPending_ = true;
                idleAfterReset_ = 0;
            } else if (lineResetPending_ && onesRun_ == 1) {
                lineResetPending_ = false;  // fewer than two idle cycles after the reset
            }
        }
    } else {
        // This zero is itself bit 0 of the code, added by the collecting_ block below. The
        // standard codes hold at most four ones in a row, so they do not restart the collection.
        if (onesRun_ >= static_cast<uint32_t>(kJtagResetOnes)) {
            collecting_ = true;
            runBefore_ = onesRun_;
            collected_ = 0;
            collectedCount_ = 0;
        }
        onesRun_ = 0;
        if (state_ == LinkState::Swd && lineResetPending_ && ++idleAfterReset_ >= 2) {
            lineResetPending_ = false;
            swdActive_ = true;
        }
    }
    if (collecting_) {
        collected_ |= uint32_t{level} << collectedCount_;
        ++collectedCount_;
        CheckSelect();
    }
}

void SwjMonitor::CheckSelect() {
    const auto in = [](const std::vector<uint16_t>& list, uint32_t code) {
        return std::find(list.begin(), list.end(), code) != list.end();
    };
    // The 16-bit codes need a full line reset before them, while the 31-bit one needs only five
    // ones. Without a match at 16 bits, collection runs on to 31 and stops there, so the shift in
    // Clock stays within 32 bits.
    if (collectedCount_ == 16 && runBefore_ >= kLineResetOnes) {
        const uint32_t code = collected_ & 0xFFFF;
        if (state_ == LinkState::Jtag && in(codes_.jtagToSwd, code)) {
            EnterState(LinkState::Swd);
        } else if (state_ == LinkState::Swd && in(codes_.swdToJtag, code)) {
            EnterState(LinkState::Jtag);
        } else if (state_ == LinkState::Swd && code == kSwdToDormantSelect) {
            EnterState(LinkState::Dormant);
        }
    } else if (collectedCount_ == kJtagToDormantBits) {
        if (state_ == LinkState::Jtag && collected_ == kJtagToDormantSelect) {
            EnterState(LinkState::Dormant);
        }
        collecting_ = false;
    }
}

void SwjMonitor::ClockDormant(bool level) {
    onesRun_ = level ? std::min(onesRun_ + 1, kRunCap) : 0;
    if (afterAlert_ >= 0) {
        if (afterAlert_ < 4) {
            // Four cycles low separate the alert from the activation code.
            afterAlert_ = level ? -1 : afterAlert_ + 1;
            activation_ = 0;
        } else {
            // Counts 4 to 11 fill bits 0 to 7, first bit lowest; an unknown code returns to
            // hunting.
            activation_ |= static_cast<uint8_t>(uint8_t{level} << (afterAlert_ - 4));
            if (++afterAlert_ == 12) {
                afterAlert_ = -1;
                if (activation_ == kActivateSwd) {
                    EnterState(LinkState::Swd);
                    return;
                }
                if (activation_ == kActivateJtag) {
                    EnterState(LinkState::Jtag);
                    return;
                }
            }
        }
    }
    // The two words form one 128-bit shift register: bits enter at the top of windowHigh_ and pass
    // into windowLow_, so after 128 clocks the first is in bit 0 of windowLow_.
    windowLow_ = (windowLow_ >> 1) | ((windowHigh_ & 1u) << 63);
    windowHigh_ = (windowHigh_ >> 1) | (uint64_t{level} << 63);
    if (windowLow_ == kSelectionAlertLow && windowHigh_ == kSelectionAlertHigh) {
        afterAlert_ = 0;
    }
}

}  // namespace qz::sim
