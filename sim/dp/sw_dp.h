// The SWD side of an SW-DP: one packet at a time, answered only while the line is in SWD
// state. AP reads are posted (the data of the previous AP read comes back, RDBUFF holds the
// last one), and while a sticky flag is set every request gets FAULT except a DPIDR or
// CTRL/STAT read and an ABORT write. A DPv2 takes TARGETSEL on a multi-drop line.
#pragma once

#include <cstdint>
#include <optional>

#include "sim/dp/debug_port.h"
#include "sim/wire/swj_monitor.h"

namespace qz::sim {

struct SwdResponse {
    uint8_t ack = kAckNone;
    uint32_t data = 0;  // read data when ack is OK
};

// Request bits as CMSIS-DAP packs them: bit 0 APnDP, bit 1 RnW, bits 3:2 A[3:2].
inline constexpr uint8_t kRequestAp = 1u << 0;
inline constexpr uint8_t kRequestRead = 1u << 1;
inline constexpr uint8_t kRequestAddressMask = 0x0C;

class SwDp {
public:
    SwDp(DebugPort& port, SwjMonitor& line) : port_(port), line_(line) {}
    SwdResponse Transfer(uint8_t request, uint32_t writeData);

private:
    SwdResponse Dp(bool read, uint8_t address, uint32_t writeData);
    std::optional<SwdResponse> MultiDrop(bool ap, bool read, uint8_t address, uint32_t writeData);

    DebugPort& port_;
    SwjMonitor& line_;
    uint32_t readBuffer_ = 0;  // the last AP read result (RDBUFF)
    uint32_t lastRead_ = 0;    // what RESEND gives back
    // Multi-drop (DPv2): the line resets seen, and whether TARGETSEL named another target.
    uint32_t lineResetsSeen_ = 0;
    bool deselected_ = false;
};

}  // namespace qz::sim
