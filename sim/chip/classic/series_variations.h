// How single series of the classic-controller family differ from the default classic chip,
// chosen by the part's class name (the default chip stays as it is for every other class).
#pragma once

#include <string>

#include "chipdb/chip_models.h"
#include "sim/chip/classic/classic_chip.h"

namespace qz::sim {

// 3231, 3231S, 3235, 3237: option bytes that also take word writes; 3235 and 3237: a debug
// block that runs only while its clock (APB2EN bit 22) is on. 3239: the same, its second
// bank at half the flash with 1 KB pages, registers picked by the bank-swap bit, and a 4 KB OTP
// block programmed through bank 1. 3205: GPIO port A (where its clock output pin is).
void ApplySeriesVariations(const chipdb::ChipModel& model, ClassicChipConfig& chip);

}  // namespace qz::sim
