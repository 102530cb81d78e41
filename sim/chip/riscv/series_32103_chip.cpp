/*
 * Puts the 32103's option words, OTP and clock unit on the bus around a classic flash controller.
 * OptionRegisterFront answers the option words itself and passes other accesses on. An option
 * value moves through three copies: a write reaches registers_, a CTL start copies that to
 * stored_, and a reload or Reset copies stored_ to registers_ and inForce_, which decides read
 * protection. OtpController needs write mode set before data arrives, and the item address before
 * the start.
 */
#include "sim/chip/riscv/series_32103_chip.h"

#include <algorithm>

#include "sim/chip/classic/classic_fmc_regs.h"

namespace qz::sim {

using namespace series32103;

namespace {

// The low byte 0xAA equals kUnprotectedByte, so a factory chip starts without read protection.
constexpr std::array<uint32_t, kOptionWords> kFactoryOptionWords = {0xFFFFFFAA, 0xFFFFFFFF, 0xFFFFFFFF,
                                                                    0xFFFFFFFF};
constexpr uint32_t kOtpLowIndices = 4;  // items 0-3 are words
// Item 4 lies at byte 16, right after the four words, and item 127 at byte 139, the last of the
// 140.
constexpr uint32_t kOtpByteShift = 12;  // item i >= 4 lies at byte i + 12
constexpr uint32_t kOtpGapFirst = 64;   // items 64-95 do not exist
constexpr uint32_t kOtpGapLast = 95;

bool IsOptionWord(uint32_t offset) {
    return offset >= kOptionRegisters && offset < kOptionRegisters + 4 * kOptionWords;
}

}  // namespace

OptionRegisterFront::OptionRegisterFront(std::shared_ptr<ClassicFmc> fmc)
    : fmc_(std::move(fmc)),
      registers_(kFactoryOptionWords),
      stored_(kFactoryOptionWords),
      inForce_(kFactoryOptionWords) {}

// Goes through Reset, so the words are in force at once, without the flash erase that a reload in
// Write does when it lifts protection.
void OptionRegisterFront::SetStoredWords(const std::array<uint32_t, kOptionWords>& words) {
    stored_ = words;
    Reset();
}

bool OptionRegisterFront::OptionWriteEnabled() {
    uint32_t ctl = 0;
    fmc_->Read(classicfmc::kCtl0, 4, ctl, BusMaster::Debugger);
    return (ctl & classicfmc::kCtlObWen) != 0;
}

BusStatus OptionRegisterFront::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) {
    if (!IsOptionWord(offset)) {
        return fmc_->Read(offset, size, value, master);
    }
    const uint32_t word = registers_[(offset - kOptionRegisters) / 4];
    // Offset 0x46 picks word 1 and shifts it by 16, which brings its upper half down to bit 0.
    value = word >> (8 * (offset % 4));
    return BusStatus::Ok;
}

BusStatus OptionRegisterFront::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) {
    if (IsOptionWord(offset)) {
        // Narrow, unaligned or locked writes are dropped but still answer Ok, and none of them
        // reaches the classic controller.
        if (size == 4 && offset % 4 == 0 && OptionWriteEnabled()) {
            registers_[(offset - kOptionRegisters) / 4] = value;
        }
        return BusStatus::Ok;
    }
    if (offset != classicfmc::kCtl0 || (value & (kCtlOptionStart | kCtlOptionReload)) == 0) {
        return fmc_->Write(offset, size, value, master);
    }
    // Read before this write reaches the controller, so a value that sets OBWEN together with a
    // start or reload bit does not enable itself.
    const bool enabled = OptionWriteEnabled();
    if ((value & kCtlOptionStart) != 0 && enabled) {
        ++optionStarts_;
        if (!fmc_->Faults().optionProgramIgnored) {
            stored_ = registers_;
        }
    }
    // Comes after the start, so one write with both bits stores the new words and puts them in
    // force. wasProtected has to be taken before inForce_ changes, because ReadProtected looks
    // there.
    if ((value & kCtlOptionReload) != 0 && enabled) {
        const bool wasProtected = ReadProtected();
        inForce_ = stored_;
        registers_ = stored_;
        if (wasProtected && !ReadProtected()) {
            std::span<uint8_t> flash = fmc_->FlashBytes();
            std::fill(flash.begin(), flash.end(), 0xFF);
        }
        fmc_->SetReadProtected(ReadProtected());
    }
    return fmc_->Write(offset, size, value & ~(kCtlOptionStart | kCtlOptionReload), master);
}

void OptionRegisterFront::Reset() {
    registers_ = stored_;
    inForce_ = stored_;
    fmc_->SetReadProtected(ReadProtected());
}

bool OptionRegisterFront::Models(uint32_t wordOffset) const {
    return IsOptionWord(wordOffset) || fmc_->Models(wordOffset);
}

OtpController::OtpController() : bytes_(kOtpBytes, 0) {}

BusStatus OtpController::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    value = 0;
    if (offset == kOtpControl) {
        value = control_;
    } else if (offset == kOtpAddress) {
        value = address_;
    } else if (offset >= kOtpData) {
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t at = offset - kOtpData + i;
            value |= uint32_t(at < bytes_.size() ? bytes_[at] : 0) << (8 * i);
        }
    }
    return BusStatus::Ok;
}

BusStatus OtpController::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (offset == kOtpControl) {
        const bool start = (value & kOtpStart) != 0;
        // Done bits in the written value are dropped, so each control write clears them and only
        // Start can set them.
        control_ = value & ~(kOtpStart | kOtpProgramDone | kOtpReadDone);
        if (start) {
            Start();
        }
    } else if (offset == kOtpAddress) {
        address_ = value;
    } else if (offset >= kOtpData && (control_ & kOtpWriteMode) != 0) {
        // Latched bytes stay invisible to Read, which shows bytes_, until a start programs them.
        for (uint32_t i = 0; i < size; ++i) {
            latched_[offset - kOtpData + i] = uint8_t(value >> (8 * i));
        }
    }
    return BusStatus::Ok;
}

void OtpController::Start() {
    if ((control_ & kOtpWriteMode) != 0) {
        const uint32_t index = address_ & 0xFF;
        const bool exists = index < kOtpGapFirst || index > kOtpGapLast;
        const uint32_t first = index < kOtpLowIndices ? 4 * index : index + kOtpByteShift;
        // Index 5 spans bytes 17 to 20, but only those with a latch change, so a one-byte item
        // needs just its own byte latched. An index in the gap changes no byte.
        for (uint32_t at = first; exists && at < first + 4 && at < bytes_.size(); ++at) {
            const auto latched = latched_.find(at);
            if (latched != latched_.end()) {
                bytes_[at] |= latched->second;  // a blown bit stays blown
            }
        }
        latched_.clear();
        ++programs_;
    }
    // With the fault set the bytes are already programmed, and only the done bit stays away.
    if (!faults_.pollNeverEnds) {
        control_ |= (control_ & kOtpWriteMode) != 0 ? kOtpProgramDone : kOtpReadDone;
    }
}

BusStatus Rcu32103::Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster) {
    const uint32_t word = offset & ~3u;
    uint32_t stored = words_.count(word) != 0 ? words_.at(word) : 0;
    // Ready is worked out on each read and not stored, so it follows the enable bit without a
    // separate update.
    if (word == kRcuOscillator && (stored & 1u) != 0) {
        stored |= 2u;
    }
    value = stored >> (8 * (offset % 4));
    // Word reads skip the mask, since shifting a 32-bit one by 32 is undefined.
    if (size < 4) {
        value &= (1u << (8 * size)) - 1;
    }
    return BusStatus::Ok;
}

BusStatus Rcu32103::Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster) {
    if (size == 4) {
        words_[offset & ~3u] = value;
    }
    return BusStatus::Ok;
}

void FitSeries32103(ClassicChipConfig& chip) {
    // The front needs the finished controller, so it is made when wrapFmc is called, while the
    // other two devices are created here.
    chip.wrapFmc = [](std::shared_ptr<ClassicFmc> fmc) { return std::make_shared<OptionRegisterFront>(fmc); };
    chip.extraDevices.push_back({kOtpBase, 0x100, std::make_shared<OtpController>()});
    chip.extraDevices.push_back({kRcuBase, kRcuSpan, std::make_shared<Rcu32103>()});
}

}  // namespace qz::sim
