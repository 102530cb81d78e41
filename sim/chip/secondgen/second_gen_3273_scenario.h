// The scenario keys of the 3273 controller, read from a probe's `target` object: `flashFaults`
// (stuckBusy and failProgramWrite, as for the other controllers), `optionRegistersUnreadable`,
// `otpUnreadable` and `optionWords` (option registers at power-on by offset, e.g. {"0x20": ...}).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sim/chip/secondgen/second_gen_3273_fmc.h"

namespace qz::sim {

// Applies the keys present in `target` (absent keys change nothing). Throws
// std::invalid_argument naming the key on a bad value.
void ApplySecondGen3273Scenario(const nlohmann::json& target, SecondGen3273Fmc& fmc);
// Checks the keys as ApplySecondGen3273Scenario would, changing nothing.
void CheckSecondGen3273Scenario(const nlohmann::json& target);

}  // namespace qz::sim
