// The Arm JTAG-DP TAP: a 4-bit IR (capture 0001) with ABORT, DPACC, APACC, IDCODE and BYPASS.
// DPACC and APACC scans are 35 bits: in, RnW in bit 0, A[3:2] in bits 2:1 and the data in
// bits 34:3; out, the acknowledge in bits 2:0 (OK/FAULT 010, WAIT 001) and the result of
// the previous read in bits 34:3. A request whose scan captured WAIT is discarded.
#pragma once

#include "sim/dp/debug_port.h"
#include "sim/wire/jtag_tap.h"

namespace qz::sim {

inline constexpr uint64_t kIrAbort = 0x8;
inline constexpr uint64_t kIrDpacc = 0xA;
inline constexpr uint64_t kIrApacc = 0xB;
inline constexpr uint64_t kIrIdcode = 0xE;
inline constexpr uint64_t kIrBypass = 0xF;
inline constexpr uint8_t kJtagAckOkFault = 0x2;
inline constexpr uint8_t kJtagAckWait = 0x1;
inline constexpr uint8_t kDpaccLength = 35;

class JtagDp : public JtagDevice {
public:
    JtagDp(DebugPort& port, uint32_t idcode) : port_(port), idcode_(idcode) {}

    uint8_t IrLength() const override { return 4; }
    uint64_t IrCapture() const override { return 0x1; }
    uint64_t ResetInstruction() const override { return kIrIdcode; }
    uint8_t DrLength(uint64_t instruction) const override;
    uint64_t CaptureDr(uint64_t instruction) override;
    void UpdateDr(uint64_t instruction, uint64_t value) override;

private:
    DebugPort& port_;
    uint32_t idcode_;
    uint32_t result_ = 0;  // of the last read, shifted out by the next scan
    bool discard_ = false;
};

}  // namespace qz::sim
