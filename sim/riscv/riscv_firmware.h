// The RISC-V side of a simulated probe: the hart and debug module behind the chain's DTM, the
// chip's debug reset registers, and the probe firmware's vendor commands 0xEC-0xF0 (DMI access,
// DMI block, DTM configuration, DTM instruction and data scans) used on bulk probes.
#pragma once

#include <memory>
#include <optional>

#include "sim/riscv/debug_module.h"
#include "sim/riscv/riscv_config.h"
#include "sim/riscv/riscv_dtm.h"
#include "sim/riscv/rv32_hart.h"

namespace qz::sim {

class CommandTable;
class ProbeFirmware;
struct ProbeSpec;

struct RiscvSide {
    std::unique_ptr<Rv32Hart> hart;
    std::unique_ptr<DebugModule> module;
    std::shared_ptr<RiscvDtm> dtm;  // null: the probe's target has no RISC-V DTM
    size_t dtmIndex = 0;
    // What 0xEE set: the DMI instruction and the op, data and address widths.
    uint32_t dmiInstruction = 0x11;
    uint32_t addressBits = 0;  // 0 until configured: the DTM's own
    std::optional<ShortVendorReply> shortReply;
};

void RegisterRiscvCommands(CommandTable& table);
void AttachRiscv(ProbeFirmware& firmware, const ProbeSpec& spec);
// The hart's slice after a probe packet (called by the chip's pacing); true when the hart ran.
bool PaceRiscv(ProbeFirmware& firmware);

}  // namespace qz::sim
