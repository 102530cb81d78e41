#include "sim/firmware/chip_module.h"

#include "sim/chip/classic_fmc_scenario.h"
#include "sim/chip/part_chip_scenario.h"
#include "sim/chip/second_gen_chip.h"
#include "sim/chip/second_gen_fmc_scenario.h"
#include "sim/chip/sector_chip.h"
#include "sim/chip/sector_fmc_scenario.h"
#include "sim/firmware/debug_side.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/riscv/riscv_firmware.h"

namespace qz::sim {

void RegisterChipPacing(CommandTable& table) {
    for (int id = 0; id < 256; ++id) {
        const auto command = static_cast<uint8_t>(id);
        const DapHandler* found = table.Find(command);
        if (found == nullptr) {
            continue;
        }
        DapHandler inner = *found;
        table.Register(command,
                       [inner](ProbeFirmware& fw, std::span<const uint8_t> request, DapReply& reply) {
                           inner(fw, request, reply);
                           ChipSide& side = fw.State<ChipSide>();
                           if (side.chip) {
                               DebugSide& debug = fw.State<DebugSide>();
                               const bool resetLow = debug.link && (debug.link->ReadPins() & kPinNreset) == 0;
                               side.chip->AfterPacket(resetLow);
                           }
                           PaceRiscv(fw);
                       });
    }
}

void AttachChip(ProbeFirmware& fw, const ProbeSpec& spec) {
    const std::optional<PartChipConfig> config = ReadPartChipConfig(spec.target);
    if (!config) {
        return;
    }
    DebugSide& debug = fw.State<DebugSide>();
    ChipSide& side = fw.State<ChipSide>();
    side.chip = std::make_unique<PartChip>(*debug.bus, *config);
    ApplyClassicFmcScenario(spec.target, side.chip->Chip().Fmc());
    if (SecondGenFmc* secondGen = SecondGenFmcOf(side.chip->Chip())) {
        ApplySecondGenFmcScenario(spec.target, *secondGen);
    }
    if (SectorFmc* sector = SectorControllerOf(side.chip->Chip())) {
        ApplySectorFmcScenario(spec.target, *sector);
    }
    if (debug.link) {
        PartChip* chip = side.chip.get();
        // nRESET driven low resets the whole chip and holds the core until it goes high again.
        debug.link->onSystemReset = [chip] { chip->Chip().SetResetLine(true); };
    }
}

}  // namespace qz::sim
