// The chip keys of a scenario's `target` object: `part`, `uid`, `sliceInstructions` and the chip
// faults under `faults` (documented in sim/README.md).
#pragma once

#include <optional>

#include <nlohmann/json_fwd.hpp>

#include "sim/chip/part_chip.h"

namespace qz::sim {

// nullopt when the target names no part (a debug side without a chip). Throws
// std::invalid_argument naming the key on a bad value or an unknown part.
std::optional<PartChipConfig> ReadPartChipConfig(const nlohmann::json& target);

}  // namespace qz::sim
