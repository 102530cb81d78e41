/*
 * Adjusts a default chip configuration to one model, each variation flag being tested on its own
 * so that several can add up. It has to run before the chip is built from the configuration.
 */
#include "sim/chip/classic/series_variations.h"

#include <memory>

#include "sim/chip/gpio_port.h"

namespace qz::sim {

namespace {

constexpr uint32_t k3239PageBytes = 1024;
constexpr uint32_t kDebugClockBit = 1u << 22;  // APB2EN: the debug block's clock

}  // namespace

void ApplySeriesVariations(const chipdb::ChipModel& model, ClassicChipConfig& chip) {
    if (model.Has(chipdb::variation::kOptionWordWrites)) {
        chip.flash.optionWordWrites = true;
    }
    if (model.Has(chipdb::variation::kDebugClock)) {
        chip.debugMcuClockBit = kDebugClockBit;
    }
    if (model.Has(chipdb::variation::kSwapBanks)) {
        chip.flash.swapBitPicksRegisters = true;
        // Reads flashBase and flashSize, so both must be final by now: 512 KB of flash puts bank 1
        // 256 KB above the base.
        chip.flash.bank1Start = chip.flash.flashBase + chip.flash.flashSize / 2;
        chip.flash.bank1PageSize = k3239PageBytes;
        chip.flash.otpBank = 1;
    }
    if (model.Has(chipdb::variation::kGpioPortA)) {
        chip.extraDevices.push_back(
            ExtraDevice{gpioport::kPortABase, gpioport::kRegisterSpan,
                        std::make_shared<GpioPort>(gpioport::kPortACtlReset, gpioport::kPortAPudReset)});
    }
}

}  // namespace qz::sim
