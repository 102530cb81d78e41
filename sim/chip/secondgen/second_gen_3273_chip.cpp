#include "sim/chip/secondgen/second_gen_3273_chip.h"

namespace qz::sim {

namespace {
constexpr uint32_t kLowSpeedOscillator = 0x74;  // where this series' watchdog oscillator is enabled
}  // namespace

void FitSecondGen3273Controller(ClassicChipConfig& chip, const chipdb::ChipModel& model) {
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
    // The unique id at the series' own address comes from the part's model (its series row).
}

SecondGen3273Fmc* SecondGen3273FmcOf(ClassicChip& chip) {
    return dynamic_cast<SecondGen3273Fmc*>(chip.Config().seriesFlash.get());
}

}  // namespace qz::sim
