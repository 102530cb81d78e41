// Series whose flash controller is the classic one with other registers for its option bytes,
// chosen by ClassicFlashLayout::series (ClassicConfigForPart picks it by the part's class).
//
// 32201: the bank-0 key register sits at +0x08, the bank-1 key register at +0x48 and the
// option-byte key register at +0x44; the option-byte key pair sets OBWEN in CTL1 (bank 1 must be
// unlocked), and option erase and programming run on CTL1 / STAT1. The option bytes (24) take
// word writes only, stored as written (no complements made by the controller), each unit erased
// first (or written all zero). Read protection in force shows in the word at +0x5C: bit 2 for
// the 0xCC level, bit 1 for any other value than 0xA5. The option word at +0x68 keeps its value
// over resets and is written only while CTL1.OBWEN is set; a write with bit 1 (start) keeps bank 1
// busy as a program does; bit 1 reads 0. CTL1 keeps bit 13 as the host writes it.
//
// 3255: option bytes of 32 bytes (16 half-words, value and complement); OBER takes effect only
// when CTL0 bit 15 is written with it (CTL0 keeps bit 15); read protection in force shows as bit 1
// of the word at +0x38.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "chipdb/chip_models.h"
#include "sim/chip/classic/classic_fmc.h"

namespace qz::sim {

namespace fmc32201 {
inline constexpr uint32_t kKey0 = 0x08;
inline constexpr uint32_t kObKey = 0x44;
inline constexpr uint32_t kKey1 = 0x48;
inline constexpr uint32_t kReadProtectStatus = 0x5C;
inline constexpr uint32_t kOptionWord = 0x68;
inline constexpr uint32_t kOptionWordStart = 1u << 1;
inline constexpr uint32_t kFactoryOptionWord = 0xFFFFFFFF & ~kOptionWordStart;
inline constexpr uint32_t kReadProtectLow = 1u << 1;
inline constexpr uint32_t kReadProtectHigh = 1u << 2;
inline constexpr uint8_t kSpcHigh = 0xCC;
inline constexpr uint32_t kCtlOptionsDone = 1u << 13;
inline constexpr uint32_t kOptionBytesSize = 24;
inline constexpr uint32_t kOptionUnitBytes = 8;            // option bytes are programmed in units of 8
inline constexpr uint32_t kBusyForeverReads = 0xFFFFFFFF;  // a busy that reads do not end
}  // namespace fmc32201

namespace fmc3255 {
inline constexpr uint32_t kReadProtectStatus = 0x38;
inline constexpr uint32_t kReadProtectInForce = 1u << 1;
inline constexpr uint32_t kCtlOptionArea = 1u << 15;
inline constexpr uint32_t kOptionBytesSize = 32;
}  // namespace fmc3255

// Sets the layout's series and what goes with it for a part whose series has the given
// controller (nothing for the plain classic one).
void ChooseSeriesController(chipdb::FlashController controller, ClassicFlashLayout& layout);

// The controller for the layout's series.
std::shared_ptr<ClassicFmc> MakeClassicFmc(const ClassicFlashLayout& layout, const ClassicFmcTiming& timing);

class Fmc32201 : public ClassicFmc {
public:
    Fmc32201(const ClassicFlashLayout& layout, const ClassicFmcTiming& timing);

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    BusStatus ProgramOptionFromBus(uint32_t offset, uint8_t size, uint32_t value) override;

    uint32_t OptionWord() const { return optionWord_; }

protected:
    void LoadOptionBytes() override;

private:
    uint32_t protectionStatus_ = 0;
    uint32_t optionWord_ = fmc32201::kFactoryOptionWord;
};

class Fmc3255 : public ClassicFmc {
public:
    Fmc3255(const ClassicFlashLayout& layout, const ClassicFmcTiming& timing);

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
};

}  // namespace qz::sim
