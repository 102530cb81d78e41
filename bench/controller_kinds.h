// The flash controller kinds the benchmark programs one part of each (--kinds), and what the
// simulated probe needs to reach a RISC-V part (its JTAG chain).
#pragma once

#include <string>
#include <vector>

namespace qz::bench {

struct ControllerKind {
    const char* name;
    const char* part;
    bool qspi = false;  // programs external QSPI flash (its own requests-per-KB target)
};

const std::vector<ControllerKind>& ControllerKinds();
// True when the chip table's core of `part` is RISC-V (reached over JTAG).
bool IsRiscvPart(const std::string& part);
// The debug transport module's id code the simulated chain shows for a RISC-V part.
const char* RiscvIdcode(const std::string& part);

}  // namespace qz::bench
