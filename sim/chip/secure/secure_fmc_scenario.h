// The scenario keys of the series-32101 controller: a `secureFlash` object in the probe's
// `target` with `trustZone` (bool), `options` (up to ten stored option words, from word 0),
// `efuse` (fuse bytes in the data words' layout, from the first) and the faults `stuckBusy`,
// `refusedPage`, `optionProgramIgnored`, `secureRangeWriteIgnored`, `obstatUnreadable`,
// `efuseNeverEnds`, `efuseUnreadable`.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sim/chip/secure/secure_fmc.h"

namespace qz::sim {

void ApplySecureFmcScenario(const nlohmann::json& target, SecureFmc& fmc);
// Throws std::invalid_argument on a bad `secureFlash` object.
void CheckSecureFmcScenario(const nlohmann::json& target);

}  // namespace qz::sim
