/*
 * Puts another chip behind a simulated probe by renewing the chip, RISC-V and debug state objects
 * and attaching them again from a changed copy of the probe's spec. A wrapper around the
 * DAP_Connect handler does so on each connect while queued targets remain. The inner DAP_Connect
 * handler has to be in the table before the wrapper is registered, otherwise nothing is wrapped.
 */
#include "sim/firmware/target_swap.h"

#include <vector>

#include "sim/firmware/chip_module.h"
#include "sim/firmware/debug_side.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/riscv/riscv_firmware.h"
#include "sim/scenario/scenario.h"

namespace qz::sim {

namespace {

struct TargetSequence {
    std::vector<nlohmann::json> targets;
    size_t next = 0;
};

}  // namespace

void SwapTarget(ProbeFirmware& fw, const nlohmann::json& target) {
    // The chip and the RISC-V side use the debug side's bus: they go first.
    fw.SetState(std::make_shared<ChipSide>());
    fw.SetState(std::make_shared<RiscvSide>());
    fw.SetState(std::make_shared<DebugSide>());
    ProbeSpec spec = fw.Spec();
    // Only the copy gets the new target; anything but an object becomes a null target.
    spec.target = target.is_object() ? target : nlohmann::json();
    AttachDebugTarget(fw, spec);
    AttachRiscv(fw, spec);
    AttachChip(fw, spec);
}

void RegisterTargetSequence(CommandTable& table) {
    const DapHandler* found = table.Find(kDapConnect);
    if (found == nullptr)
        return;
    // Copied, because `found` points into the table whose entry is replaced next.
    DapHandler inner = *found;
    table.Register(kDapConnect,
                   [inner](ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
                       TargetSequence& sequence = fw.State<TargetSequence>();
                       // Swapping before the inner handler lets this same connect meet the new
                       // chip.
                       if (sequence.next < sequence.targets.size())
                           SwapTarget(fw, sequence.targets[sequence.next++]);
                       inner(fw, request, reply);
                   });
}

void AttachTargetSequence(ProbeFirmware& fw, const ProbeSpec& spec) {
    if (!spec.raw.is_object() || !spec.raw.contains("targetSequence"))
        return;
    TargetSequence& sequence = fw.State<TargetSequence>();
    for (const nlohmann::json& target : spec.raw["targetSequence"])
        sequence.targets.push_back(target);  // checked when the scenario was read
}

}  // namespace qz::sim
