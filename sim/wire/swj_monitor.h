// Watches the SWDIO/TMS line of an SWJ debug port, one bit per clock, and follows the link
// state the Arm debug interface defines: JTAG, SWD or dormant, switched by the line reset,
// the JTAG-to-SWD / SWD-to-JTAG selects and the dormant selection alert plus activation code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace qz::sim {

enum class LinkState : uint8_t { Jtag, Swd, Dormant };

// Sequences as they go out on the line, first bit in bit 0.
inline constexpr uint16_t kJtagToSwdSelect = 0xE79E;
inline constexpr uint16_t kSwdToJtagSelect = 0xE73C;
inline constexpr uint16_t kSwdToDormantSelect = 0xE3BC;
inline constexpr uint32_t kJtagToDormantSelect = 0x33BBBBBA;  // 31 bits
inline constexpr int kJtagToDormantBits = 31;
inline constexpr uint64_t kSelectionAlertLow = 0x86852D956209F392ull;
inline constexpr uint64_t kSelectionAlertHigh = 0x19BC0EA2E3DDAFE9ull;
inline constexpr uint8_t kActivateSwd = 0x1A;
inline constexpr uint8_t kActivateJtag = 0x0A;
inline constexpr int kLineResetOnes = 50;
inline constexpr int kJtagResetOnes = 5;  // TMS high cycles that reach Test-Logic-Reset

class SwjMonitor {
public:
    // Select codes the port accepts besides the standard ones (older SWJ-DPs knew others).
    struct Codes {
        std::vector<uint16_t> jtagToSwd{kJtagToSwdSelect};
        std::vector<uint16_t> swdToJtag{kSwdToJtagSelect};
    };

    explicit SwjMonitor(LinkState start = LinkState::Jtag);
    SwjMonitor(LinkState start, Codes codes);

    // One clock with SWDIO/TMS at `level`.
    void Clock(bool level);
    // `count` clocks, the levels taken from `bits` first bit in bit 0 of byte 0.
    void ClockBits(std::span<const uint8_t> bits, size_t count);

    LinkState State() const { return state_; }
    // SWD packets are answered only in SWD state after a line reset and two idle cycles, and
    // until the line carries something that is not a packet (a protocol error locks it out).
    bool SwdActive() const { return state_ == LinkState::Swd && swdActive_; }
    // A packet the probe drove: its header ends runs of ones and any select in progress.
    void SwdPacket();
    // The target saw a malformed packet: it stops answering until the next line reset.
    void SwdLockout() { swdActive_ = false; }

    uint32_t LineResets() const { return lineResets_; }

private:
    void EnterState(LinkState state);
    void CheckSelect();
    void ClockDormant(bool level);

    LinkState state_;
    Codes codes_;
    uint32_t onesRun_ = 0;
    // Bits after the last run of at least kJtagResetOnes ones, first bit in bit 0.
    bool collecting_ = false;
    uint32_t runBefore_ = 0;
    uint32_t collected_ = 0;
    int collectedCount_ = 0;
    // SWD: a line reset waits for its idle cycles.
    bool lineResetPending_ = false;
    int idleAfterReset_ = 0;
    bool swdActive_ = false;
    uint32_t lineResets_ = 0;
    // Dormant: the last 128 bits and the activation that follows a matched alert.
    uint64_t windowLow_ = 0;
    uint64_t windowHigh_ = 0;
    int afterAlert_ = -1;  // -1 hunting; 0-3 zero cycles; 4-11 activation code bits
    uint8_t activation_ = 0;
};

}  // namespace qz::sim
