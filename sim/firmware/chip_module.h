// The simulated chip behind a probe whose `target` names a part: built on the debug side's
// system bus when the probe is made, run one slice per probe packet, reset by nRESET.
#pragma once

#include <memory>

#include "sim/chip/part_chip.h"

namespace qz::sim {

class CommandTable;
class ProbeFirmware;
struct ProbeSpec;

struct ChipSide {
    std::unique_ptr<PartChip> chip;  // null when the target names no part
};

// Wraps every command registered before it so that the chip's core runs after each packet.
void RegisterChipPacing(CommandTable& table);
void AttachChip(ProbeFirmware& firmware, const ProbeSpec& spec);

}  // namespace qz::sim
