// The scenario keys of the second-generation flash controller, read from a probe's `target`
// object: `flashFaults` (the keys stuckBusy, failProgramWrite and optionProgramIgnored, as for
// the classic controller) and `optionImage` (up to 120 option bytes at power-on, from offset 0;
// the bytes after them keep their factory values) and `optionRegistersUnreadable` (reads of the
// option registers fault).
#pragma once

#include <nlohmann/json_fwd.hpp>

#include "sim/chip/secondgen/second_gen_fmc.h"

namespace qz::sim {

// Applies the keys present in `target` (absent keys change nothing). Throws
// std::invalid_argument naming the key on a bad value.
void ApplySecondGenFmcScenario(const nlohmann::json& target, SecondGenFmc& fmc);
// Checks the keys as ApplySecondGenFmcScenario would, changing nothing.
void CheckSecondGenFmcScenario(const nlohmann::json& target);

}  // namespace qz::sim
