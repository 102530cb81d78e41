// The probe firmware's side of the debug wire: the port DAP_Connect chose, the clock, the
// transfer settings, the JTAG chain layout DAP_JTAG_Configure gave, the SWJ pin levels, and
// the primitives the CMSIS-DAP command handlers share (transfers with WAIT retry, IR and DR
// scans, single clocks).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "sim/target/debug_target.h"

namespace qz::sim {

enum class DapPort : uint8_t { None = 0, Swd = 1, Jtag = 2, Cjtag = 3 };

inline constexpr uint8_t kStatusOk = 0x00;
inline constexpr uint8_t kStatusError = 0xFF;
inline constexpr int kMaxJtagDevices = 8;

// Transfer request bits beyond APnDP, RnW and A[3:2].
inline constexpr uint8_t kTransferMatchValue = 1u << 4;
inline constexpr uint8_t kTransferMatchMask = 1u << 5;
inline constexpr uint8_t kTransferTimestamp = 1u << 7;
// Transfer response bits beyond the acknowledge.
inline constexpr uint8_t kTransferProtocolError = 1u << 3;
inline constexpr uint8_t kTransferMismatch = 1u << 4;

// SWJ pin bits (DAP_SWJ_Pins).
inline constexpr uint8_t kPinSwclk = 1u << 0;
inline constexpr uint8_t kPinSwdio = 1u << 1;
inline constexpr uint8_t kPinTdi = 1u << 2;
inline constexpr uint8_t kPinTdo = 1u << 3;
inline constexpr uint8_t kPinNtrst = 1u << 5;
inline constexpr uint8_t kPinNreset = 1u << 7;

struct TransferSettings {
    uint8_t idleCycles = 0;
    uint16_t waitRetry = 100;
    uint16_t matchRetry = 0;
    uint32_t matchMask = 0;  // as the reference firmware starts: hosts write theirs first
};

struct JtagLayout {
    uint8_t count = 0;
    std::array<uint8_t, kMaxJtagDevices> irLength{};
    std::array<uint16_t, kMaxJtagDevices> irBefore{};
    std::array<uint16_t, kMaxJtagDevices> irAfter{};
};

// One DPACC/APACC scan or SWD packet as the handlers see it.
struct WireResult {
    uint8_t ack = 0;    // CMSIS-DAP numbering: 1 OK, 2 WAIT, 4 FAULT, 7 none
    uint32_t data = 0;  // SWD: the read data; JTAG: the result of the previous read
};

class DapLink {
public:
    explicit DapLink(DebugTarget& target) : target_(target) {}

    DebugTarget& Target() { return target_; }
    bool OnJtag() const { return port == DapPort::Jtag || port == DapPort::Cjtag; }

    // One SWD transfer, repeated on WAIT up to the wait retry.
    WireResult Swd(uint8_t request, uint32_t data);
    // One DPACC/APACC scan of chain device `index` (IR set when it differs), repeated on WAIT.
    WireResult Jtag(uint8_t index, uint8_t request, uint32_t data);
    // Forget the IR values the last command left, so the next scan sets them again.
    void ForgetIr() { irCache_.fill(~uint64_t{0}); }
    void JtagIr(uint8_t index, uint64_t instruction);
    uint64_t JtagDr(uint8_t index, uint64_t data, int bits);
    // One TCK/SWCLK cycle on the current port; returns TDO.
    bool Clock(bool tms, bool tdi);
    void SetPins(uint8_t output, uint8_t select);
    uint8_t ReadPins();

    DapPort port = DapPort::None;
    uint32_t clockHz = 1000000;
    uint8_t swdConfig = 0;
    TransferSettings transfer;
    JtagLayout jtag;
    // Called when nRESET is driven low: the chip's system reset.
    std::function<void()> onSystemReset;

private:
    DebugTarget& target_;
    uint8_t pins_ = kPinSwclk | kPinSwdio | kPinTdi | kPinNtrst | kPinNreset;
    std::array<uint64_t, kMaxJtagDevices> irCache_{};
};

}  // namespace qz::sim
