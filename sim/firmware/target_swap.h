// Another chip behind an open probe, as on a production line where chips are changed between
// two connections: the probe's debug side, its RISC-V side and its chip are built anew from a
// target object (null: no chip answers). A probe's `targetSequence` puts its entries behind the
// probe at the probe's 1st, 2nd, ... DAP_Connect; after the last, that chip stays.
#pragma once

#include <nlohmann/json.hpp>

namespace qz::sim {

class CommandTable;
class ProbeFirmware;
struct ProbeSpec;

// Tests call this inside Simulator::WithBus; the host sees the new chip at its next connection.
void SwapTarget(ProbeFirmware& firmware, const nlohmann::json& target);

void RegisterTargetSequence(CommandTable& table);
void AttachTargetSequence(ProbeFirmware& firmware, const ProbeSpec& spec);

}  // namespace qz::sim
