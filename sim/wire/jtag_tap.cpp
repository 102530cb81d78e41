/*
 * Simulates a JTAG scan chain one TCK cycle at a time. All devices share one TAP state, while each
 * slot holds its device's current instruction, shift register and register length. Clock shifts if
 * the state before the edge is a shift state, then moves on through NextTapState, and Enter
 * carries out the capture, update or reset of the state reached. So the clock that enters a shift
 * state moves no data, and the one that leaves it still shifts a bit.
 */
#include "sim/wire/jtag_tap.h"

#include <stdexcept>

namespace qz::sim {

namespace {
uint64_t Mask(uint8_t bits) {
    // Shifting a 64-bit value by 64 is undefined, hence the separate case; Mask(4) is 0xF.
    return bits >= 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
}
}  // namespace

// Five clocks with TMS high reach Test-Logic-Reset from any state. From Shift-DR the way is
// Exit1-DR, Update-DR, Select-DR, Select-IR, reset, so the register is still updated in passing.
TapState NextTapState(TapState state, bool tms) {
    using S = TapState;
    switch (state) {
        case S::TestLogicReset:
            return tms ? S::TestLogicReset : S::RunTestIdle;
        case S::RunTestIdle:
            return tms ? S::SelectDrScan : S::RunTestIdle;
        case S::SelectDrScan:
            return tms ? S::SelectIrScan : S::CaptureDr;
        case S::CaptureDr:
            return tms ? S::Exit1Dr : S::ShiftDr;
        case S::ShiftDr:
            return tms ? S::Exit1Dr : S::ShiftDr;
        case S::Exit1Dr:
            return tms ? S::UpdateDr : S::PauseDr;
        case S::PauseDr:
            return tms ? S::Exit2Dr : S::PauseDr;
        case S::Exit2Dr:
            return tms ? S::UpdateDr : S::ShiftDr;
        case S::UpdateDr:
            return tms ? S::SelectDrScan : S::RunTestIdle;
        case S::SelectIrScan:
            return tms ? S::TestLogicReset : S::CaptureIr;
        case S::CaptureIr:
            return tms ? S::Exit1Ir : S::ShiftIr;
        case S::ShiftIr:
            return tms ? S::Exit1Ir : S::ShiftIr;
        case S::Exit1Ir:
            return tms ? S::UpdateIr : S::PauseIr;
        case S::PauseIr:
            return tms ? S::Exit2Ir : S::PauseIr;
        case S::Exit2Ir:
            return tms ? S::UpdateIr : S::ShiftIr;
        case S::UpdateIr:
            return tms ? S::SelectDrScan : S::RunTestIdle;
    }
    return S::TestLogicReset;
}

void JtagChain::Add(std::shared_ptr<JtagDevice> device) {
    if (!device || device->IrLength() == 0 || device->IrLength() > 64) {
        throw std::invalid_argument("bad JTAG device");
    }
    Slot slot;
    // Read before the move below empties the pointer.
    slot.instruction = device->ResetInstruction();
    slot.device = std::move(device);
    devices_.push_back(std::move(slot));
}

void JtagChain::Reset() {
    state_ = TapState::UpdateDr;  // anything but Test-Logic-Reset, so that Enter resets
    Enter(TapState::TestLogicReset);
}

bool JtagChain::Clock(bool tms, bool tdi) {
    bool tdo = true;  // TDO is not driven outside the shift states; the probe's pull-up reads 1
    if (state_ == TapState::ShiftDr || state_ == TapState::ShiftIr) {
        tdo = devices_.empty() ? tdi : (devices_[0].shift & 1u) != 0;
        // Ascending order matters: device i takes bit 0 of device i + 1 before that one shifts.
        // Descending, a bit could cross several devices in one clock.
        for (size_t i = 0; i < devices_.size(); ++i) {
            Slot& s = devices_[i];
            const bool in = i + 1 < devices_.size() ? (devices_[i + 1].shift & 1u) != 0 : tdi;
            // The new bit enters at the top of the register: with length 4, shift 0001 and a 1
            // coming in, the result is 1000.
            s.shift = (s.shift >> 1) | (uint64_t{in} << (s.length - 1));
        }
    }
    Enter(NextTapState(state_, tms));
    // A stuck line changes only what the probe reads; the registers have shifted as usual.
    return tdoStuck_.value_or(tdo);
}

void JtagChain::Enter(TapState next) {
    const TapState previous = state_;
    state_ = next;
    for (Slot& s : devices_) {
        JtagDevice& d = *s.device;
        switch (next) {
            case TapState::TestLogicReset:
                // Further clocks in Test-Logic-Reset do not reset the device again.
                if (previous != TapState::TestLogicReset) {
                    s.instruction = d.ResetInstruction();
                    d.TestLogicReset();
                }
                break;
            case TapState::CaptureIr:
                s.length = d.IrLength();
                s.shift = d.IrCapture() & Mask(s.length);
                break;
            case TapState::UpdateIr:
                s.instruction = s.shift & Mask(d.IrLength());
                d.UpdateIr(s.instruction);
                break;
            case TapState::CaptureDr:
                s.length = d.DrLength(s.instruction);
                // A length that cannot be held becomes a one-bit register, which keeps the shift
                // by length - 1 in Clock within range.
                if (s.length == 0 || s.length > 64) {
                    s.length = 1;
                }
                s.shift = d.CaptureDr(s.instruction) & Mask(s.length);
                break;
            case TapState::UpdateDr:
                // Uses the length set at Capture-DR. A scan that goes from capture to update
                // without shifting hands the device its captured value back.
                d.UpdateDr(s.instruction, s.shift & Mask(s.length));
                break;
            default:
                break;
        }
    }
}

IdcodeDevice::IdcodeDevice(uint8_t irLength, uint32_t idcode, uint64_t idcodeInstruction, uint64_t irCapture)
    : irLength_(irLength), idcode_(idcode), idcodeInstruction_(idcodeInstruction), irCapture_(irCapture) {}

uint64_t IdcodeDevice::ResetInstruction() const {
    return idcode_ != 0 ? idcodeInstruction_ : Mask(irLength_);
}

// Instructions other than IDCODE select a one-bit register that captures 0, as BYPASS does. An
// IEEE 1149.1 IDCODE has bit 0 set, so a host can tell the two by the first bit out.
uint8_t IdcodeDevice::DrLength(uint64_t instruction) const {
    return (idcode_ != 0 && instruction == idcodeInstruction_) ? 32 : 1;
}

uint64_t IdcodeDevice::CaptureDr(uint64_t instruction) {
    return (idcode_ != 0 && instruction == idcodeInstruction_) ? idcode_ : 0;
}

}  // namespace qz::sim
