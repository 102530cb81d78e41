// IEEE 1149.1 test access ports, bit by bit: the TAP controller state machine and a scan chain
// of devices that share TCK and TMS, TDI entering the last device and TDO leaving device 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace qz::sim {

enum class TapState : uint8_t {
    TestLogicReset,
    RunTestIdle,
    SelectDrScan,
    CaptureDr,
    ShiftDr,
    Exit1Dr,
    PauseDr,
    Exit2Dr,
    UpdateDr,
    SelectIrScan,
    CaptureIr,
    ShiftIr,
    Exit1Ir,
    PauseIr,
    Exit2Ir,
    UpdateIr,
};

TapState NextTapState(TapState state, bool tms);

// One device's instruction register and the data registers its instructions select.
// Registers are at most 64 bits; values are shifted out bit 0 first.
class JtagDevice {
public:
    virtual ~JtagDevice() = default;
    virtual uint8_t IrLength() const = 0;
    // Loaded into the IR at Capture-IR; IEEE 1149.1 fixes its two low bits to 01.
    virtual uint64_t IrCapture() const { return 1; }
    // Instruction selected in Test-Logic-Reset: IDCODE, or BYPASS on a device without one.
    virtual uint64_t ResetInstruction() const = 0;
    virtual uint8_t DrLength(uint64_t instruction) const = 0;
    virtual uint64_t CaptureDr(uint64_t instruction) = 0;
    virtual void UpdateDr(uint64_t /*instruction*/, uint64_t /*value*/) {}
    virtual void UpdateIr(uint64_t /*instruction*/) {}
    virtual void TestLogicReset() {}
};

class JtagChain {
public:
    // Device 0 is nearest TDO.
    void Add(std::shared_ptr<JtagDevice> device);
    size_t DeviceCount() const { return devices_.size(); }
    JtagDevice& Device(size_t index) { return *devices_.at(index).device; }

    // One TCK cycle: TMS and TDI sampled on the rising edge; returns TDO as the probe reads it
    // in that cycle (the bit shifted out, or the pull-up outside the shift states).
    bool Clock(bool tms, bool tdi);

    TapState State() const { return state_; }
    uint64_t Instruction(size_t index) const { return devices_.at(index).instruction; }
    // A broken TDO line (fault injection): every read gives this level.
    void SetTdoStuck(std::optional<bool> level) { tdoStuck_ = level; }
    // Power-on or nTRST: Test-Logic-Reset.
    void Reset();

private:
    struct Slot {
        std::shared_ptr<JtagDevice> device;
        uint64_t instruction = 0;
        uint64_t shift = 0;
        uint8_t length = 1;
    };
    void Enter(TapState next);

    std::vector<Slot> devices_;
    TapState state_ = TapState::TestLogicReset;
    std::optional<bool> tdoStuck_;
};

// A plain device: an IR of a given length and capture value, BYPASS (all ones) and, unless
// it is bypass-only, an IDCODE instruction selected at reset.
class IdcodeDevice : public JtagDevice {
public:
    // idcode 0 makes a bypass-only device.
    IdcodeDevice(uint8_t irLength, uint32_t idcode, uint64_t idcodeInstruction = 1, uint64_t irCapture = 1);
    uint8_t IrLength() const override { return irLength_; }
    uint64_t IrCapture() const override { return irCapture_; }
    uint64_t ResetInstruction() const override;
    uint8_t DrLength(uint64_t instruction) const override;
    uint64_t CaptureDr(uint64_t instruction) override;

private:
    uint8_t irLength_;
    uint32_t idcode_;
    uint64_t idcodeInstruction_;
    uint64_t irCapture_;
};

}  // namespace qz::sim
