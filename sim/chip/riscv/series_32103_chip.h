// The devices of the RISC-V series 32103 around the classic controller: option registers in the
// controller's window (where the classic controller keeps its bank-1 registers), the OTP
// controller, and the clock unit (RCU) at 0x40023800.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/chip/classic/classic_chip.h"

namespace qz::sim {

namespace series32103 {
inline constexpr uint32_t kOptionRegisters = 0x40;  // four option words, +0x40 to +0x4C
inline constexpr int kOptionWords = 4;
inline constexpr uint32_t kCtlOptionStart = 1u << 14;
inline constexpr uint32_t kCtlOptionReload = 1u << 15;
inline constexpr uint32_t kUnprotectedByte = 0xAA;

inline constexpr uint32_t kOtpBase = 0x40022800;
inline constexpr uint32_t kOtpBytes = 140;
inline constexpr uint32_t kOtpControl = 0x00;
inline constexpr uint32_t kOtpAddress = 0x04;
inline constexpr uint32_t kOtpData = 0x08;
inline constexpr uint32_t kOtpStart = 1u << 0;
inline constexpr uint32_t kOtpWriteMode = 1u << 1;
inline constexpr uint32_t kOtpProgramDone = 1u << 16;
inline constexpr uint32_t kOtpReadDone = 1u << 17;

inline constexpr uint32_t kRcuBase = 0x40023800;
inline constexpr uint32_t kRcuSpan = 0x400;
inline constexpr uint32_t kRcuOscillator = 0x74;  // bit 0 enable, bit 1 ready
}  // namespace series32103

// The classic controller seen through the 32103's register window: the option words at +0x40
// take writes only while CTL.OBWEN is set (so a write of the programming run to STAT1 leaves
// word 3 alone); CTL bit 14 stores them, bit 15 reloads the stored words into the registers
// and into force (debugger reads of flash fault while protected). Lifting read protection
// erases the flash first. Every other access is the
// classic controller's.
class OptionRegisterFront : public BusDevice {
public:
    explicit OptionRegisterFront(std::shared_ptr<ClassicFmc> fmc);

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    bool Models(uint32_t wordOffset) const override;

    const std::array<uint32_t, series32103::kOptionWords>& StoredWords() const { return stored_; }
    void SetStoredWords(const std::array<uint32_t, series32103::kOptionWords>& words);
    bool ReadProtected() const { return (inForce_[0] & 0xFF) != series32103::kUnprotectedByte; }
    uint32_t OptionStarts() const { return optionStarts_; }

private:
    bool OptionWriteEnabled();
    std::shared_ptr<ClassicFmc> fmc_;
    std::array<uint32_t, series32103::kOptionWords> registers_;
    std::array<uint32_t, series32103::kOptionWords> stored_;
    std::array<uint32_t, series32103::kOptionWords> inForce_;
    uint32_t optionStarts_ = 0;
};

struct OtpControllerFaults {
    bool pollNeverEnds = false;  // the done bits never set
};

// The OTP controller: control word (start, write mode, program done, read done), item address
// word (index in bits 0-7, size in bits 8 and up) and data registers that show the OTP bytes
// (index 0-3 as words at +0x08, index i >= 4 at byte +0x08 + i + 12). In write mode a data write
// is latched; the start programs the addressed item's latched bytes, which can only set bits.
class OtpController : public BusDevice {
public:
    OtpController();

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;

    std::vector<uint8_t>& Bytes() { return bytes_; }
    OtpControllerFaults& Faults() { return faults_; }
    uint32_t Programs() const { return programs_; }  // items programmed since power-on

private:
    void Start();
    std::vector<uint8_t> bytes_;
    std::map<uint32_t, uint8_t> latched_;
    uint32_t control_ = 0;
    uint32_t address_ = 0;
    uint32_t programs_ = 0;
    OtpControllerFaults faults_;
};

// The 32103's clock unit: plain words, but the low-speed oscillator (+0x74) reads ready (bit 1)
// as soon as it is enabled (bit 0).
class Rcu32103 : public BusDevice {
public:
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;

private:
    std::map<uint32_t, uint32_t> words_;
};

// Fits the 32103's devices into the chip assembly: the option-register front, the OTP block and
// the clock unit.
void FitSeries32103(ClassicChipConfig& chip);

}  // namespace qz::sim
