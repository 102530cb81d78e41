// The scenario keys of the high-performance (3271) and dual-core (32203) chips: an `hpFlash`
// object in the probe's `target` with the faults `stuckBusy`, `wpErrorAlways` and
// `optionProgramIgnored` (3271 controller), `optionWritesFailing` (32203: so many option-page
// double words fail), `eraseError` (32203: every erase sets the erase error), `otpNeverDone` (the OTP
// controller of both), and `hsmOption` (32203: the HSM option double word's first word, in force from the
// start). Keys the chip's controller does not have are ignored.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sim/chip/classic/classic_chip.h"

namespace qz::sim {

void ApplyHpScenario(const nlohmann::json& target, ClassicChip& chip);
// Throws std::invalid_argument on a bad `hpFlash` object.
void CheckHpScenario(const nlohmann::json& target);

}  // namespace qz::sim
