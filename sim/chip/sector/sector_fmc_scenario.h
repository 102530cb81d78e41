// The scenario keys of the sector flash controller (series 3215 and 3219), read from a probe's
// `target` object: `sectorOptionWords` (OBCTL0 and OBCTL1 at power-on) and `sectorFlashFaults`.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sim/chip/sector/sector_fmc.h"

namespace qz::sim {

// Applies the keys present in `target` to `fmc` (absent keys change nothing). Throws
// std::invalid_argument naming the key on a bad value or an unknown fault key.
void ApplySectorFmcScenario(const nlohmann::json& target, SectorFmc& fmc);
// Checks the keys as ApplySectorFmcScenario would (same exceptions), changing nothing.
void CheckSectorFmcScenario(const nlohmann::json& target);

}  // namespace qz::sim
