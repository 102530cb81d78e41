/*
 * Equips a chip configuration with the 3273 flash controller when the class name asks for it, and
 * finds that controller again on an assembled chip. The configuration's fmcBase, fmcIdWords and
 * uid are read here, so they must be filled in before the call.
 */
#include "sim/chip/second_gen_3273_chip.h"

namespace qz::sim {

namespace {
constexpr uint32_t kUidAddress = 0x1FFFB3E8;
constexpr uint32_t kLowSpeedOscillator = 0x74;  // where this series' watchdog oscillator is enabled
}  // namespace

void FitSecondGen3273Controller(ClassicChipConfig& chip, const std::string& className,
                                const chipdb::ChipModel& model) {
    // Other classes leave the configuration untouched.
    if (className != "QZ32MCU_3273") {
        return;
    }
    SecondGen3273Layout layout;
    layout.controllerBase = chip.fmcBase;
    layout.flashBase = model.flashBase;
    layout.flashSize = model.flashBytes;
    layout.otpBase = model.otpBase;
    layout.otpSize = model.otpBytes;
    auto controller = std::make_shared<SecondGen3273Fmc>(layout);
    for (const auto& [offset, value] : chip.fmcIdWords) {
        controller->SetReadOnlyWord(offset, value);
    }
    chip.seriesFlash = controller;
    chip.classicInfoBlock = false;
    chip.lowSpeedOscillator = kLowSpeedOscillator;
    std::vector<uint8_t> uid(12);
    for (size_t i = 0; i < uid.size(); ++i) {
        // Unpacks the id words low byte first: byte 5 is bits 8 to 15 of word 1.
        uid[i] = static_cast<uint8_t>(chip.uid[i / 4] >> (8 * (i % 4)));
    }
    chip.romBlocks.push_back(RomBlock{kUidAddress, std::move(uid)});
}

SecondGen3273Fmc* SecondGen3273FmcOf(ClassicChip& chip) {
    // Gives null both when no series flash is fitted and when it is of another type.
    return dynamic_cast<SecondGen3273Fmc*>(chip.Config().seriesFlash.get());
}

}  // namespace qz::sim
