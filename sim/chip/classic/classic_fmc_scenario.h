// The scenario keys of the classic flash controller, read from a probe's `target` object:
// `flashFaults` (injected faults) and `optionBytes` (the option bytes at power-on).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sim/chip/classic/classic_fmc.h"

namespace qz::sim {

// Applies the keys present in `target` to `fmc` (absent keys change nothing). Throws
// std::invalid_argument naming the key on a bad value or an unknown fault key.
void ApplyClassicFmcScenario(const nlohmann::json& target, ClassicFmc& fmc);
// Checks the keys as ApplyClassicFmcScenario would (same exceptions), changing nothing.
void CheckClassicFmcScenario(const nlohmann::json& target);

}  // namespace qz::sim
