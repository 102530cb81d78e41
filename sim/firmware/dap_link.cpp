/*
 * Turns probe commands into activity on the simulated target. SWD transfers go over as whole
 * packets, while JTAG scans and bit-banged pins go one cycle at a time through Clock. A JTAG
 * transfer first loads the device's instruction register, then shifts a data scan; both scans
 * start and end in Run-Test/Idle. The IR cache spares repeated instruction scans, and transfer
 * settings and chain layout are read afresh on each call.
 */
#include "sim/firmware/dap_link.h"

#include "sim/dp/jtag_dp.h"

namespace qz::sim {

WireResult DapLink::Swd(uint8_t request, uint32_t data) {
    SwdResponse r;
    // Counts repeats, not attempts: a waitRetry of 100 allows 101 transfers, and if the last still
    // answers WAIT, that is what the caller gets.
    uint32_t retries = transfer.waitRetry;
    do {
        r = target_.SwdTransfer(request & 0x0F, data);
    } while (r.ack == kAckWait && retries-- > 0);
    return {r.ack, r.data};
}

bool DapLink::Clock(bool tms, bool tdi) {
    return target_.Clock(tms, tdi, port == DapPort::Cjtag);
}

void DapLink::JtagIr(uint8_t index, uint64_t instruction) {
    if (index >= jtag.count || irCache_[index] == instruction) {
        return;
    }
    Clock(true, true);  // Select-DR-Scan
    Clock(true, true);  // Select-IR-Scan
    Clock(false, true);
    Clock(false, true);  // Shift-IR
    const int before = jtag.irBefore[index];
    const int length = jtag.irLength[index];
    const int after = jtag.irAfter[index];
    const int total = before + length + after;
    // Ones outside the device's own bits put the other chain devices in BYPASS. With before 4 and
    // length 4, instruction bits 0 to 3 go out at i = 4 to 7. TMS rises on the last bit to leave
    // Shift-IR.
    for (int i = 0; i < total; ++i) {
        bool tdi = true;
        if (i >= before && i < before + length && i - before < 64) {
            tdi = ((instruction >> (i - before)) & 1u) != 0;
        }
        Clock(i == total - 1, tdi);
    }
    Clock(true, true);   // Update-IR
    Clock(false, true);  // Run-Test/Idle
    // Other devices' entries stay as they were although this scan moved them to BYPASS, so call
    // ForgetIr before switching device.
    irCache_[index] = instruction;
}

uint64_t DapLink::JtagDr(uint8_t index, uint64_t data, int bits) {
    Clock(true, true);
    Clock(false, true);
    Clock(false, true);  // Shift-DR
    // Each bypassed device adds one bit: for index 1 of 3 and 35 bits, 37 are shifted and the data
    // sits at i = 1 to 35. `bits` must not exceed 64.
    const int before = index;
    const int after = jtag.count > index ? jtag.count - index - 1 : 0;
    const int total = before + bits + after;
    uint64_t captured = 0;
    for (int i = 0; i < total; ++i) {
        const bool inData = i >= before && i < before + bits;
        const bool tdi = inData ? ((data >> (i - before)) & 1u) != 0 : true;
        const bool tdo = Clock(i == total - 1, tdi);
        if (inData) {
            captured |= uint64_t{tdo} << (i - before);
        }
    }
    Clock(true, true);   // Update-DR
    Clock(false, true);  // Run-Test/Idle
    for (int i = 0; i < transfer.idleCycles; ++i) {
        Clock(false, true);
    }
    return captured;
}

WireResult DapLink::Jtag(uint8_t index, uint8_t request, uint32_t data) {
    JtagIr(index, (request & kRequestAp) ? kIrApacc : kIrDpacc);
    // A write with address bits 0x08 and data 1 packs to 4 | 8 = 0x0C.
    const uint64_t in =
        ((request & kRequestRead) ? 1u : 0u) | (uint64_t{request & 0x0Cu} >> 1) | (uint64_t{data} << 3);
    uint32_t retries = transfer.waitRetry;
    while (true) {
        const uint64_t out = JtagDr(index, in, kDpaccLength);
        // JTAG-DP sends OK/FAULT as 010 and WAIT as 001; CMSIS-DAP reports them as 1 and 2.
        const uint8_t bits = out & 7u;
        // Swaps the two low bits and keeps the third, so 111 stays 7, no acknowledge.
        const uint8_t ack = static_cast<uint8_t>(((bits & 1u) << 1) | ((bits >> 1) & 1u) | (bits & 4u));
        if (ack != kAckWait || retries-- == 0) {
            return {ack, static_cast<uint32_t>(out >> 3)};
        }
    }
}

void DapLink::SetPins(uint8_t output, uint8_t select) {
    const uint8_t before = pins_;
    const uint8_t levelsBefore = ReadPins();
    pins_ = static_cast<uint8_t>((pins_ & ~select) | (output & select));
    if ((select & kPinNtrst) && !(pins_ & kPinNtrst)) {
        target_.Chain().Reset();
    }
    // Compares levels as read back, so an nRESET stuck low shows no falling edge and triggers no
    // reset.
    if ((levelsBefore & kPinNreset) && !(ReadPins() & kPinNreset)) {
        if (onSystemReset) {
            onSystemReset();
        } else {
            target_.Bus().ResetDevices();
        }
    }
    // A rising SWCLK edge clocks the line with the SWDIO/TMS and TDI levels (bit-banging).
    if (!(before & kPinSwclk) && (pins_ & kPinSwclk)) {
        Clock((pins_ & kPinSwdio) != 0, (pins_ & kPinTdi) != 0);
    }
}

uint8_t DapLink::ReadPins() {
    uint8_t value = pins_ & static_cast<uint8_t>(~kPinTdo);
    if (target_.Config().tdoStuck.value_or(true)) {
        value |= kPinTdo;
    }
    if (target_.Config().nResetStuckLow) {
        value &= static_cast<uint8_t>(~kPinNreset);
    }
    // Applied last, so a pin stuck low overrides even the TDO level set above.
    value &= static_cast<uint8_t>(~target_.Config().pinsStuckLow);
    return value;
}

}  // namespace qz::sim
