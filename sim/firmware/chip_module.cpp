#include "sim/firmware/chip_module.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "sim/ap/mem_ap.h"
#include "sim/chip/classic/classic_fmc_scenario.h"
#include "sim/chip/hp/hp_scenario.h"
#include "sim/chip/part_chip_scenario.h"
#include "sim/chip/secondgen/second_gen_3273_chip.h"
#include "sim/chip/secondgen/second_gen_3273_scenario.h"
#include "sim/chip/secondgen/second_gen_chip.h"
#include "sim/chip/secondgen/second_gen_fmc_scenario.h"
#include "sim/chip/sector/sector_chip.h"
#include "sim/chip/sector/sector_fmc_scenario.h"
#include "sim/chip/secure/secure_chip.h"
#include "sim/chip/secure/secure_fmc_scenario.h"
#include "sim/firmware/debug_side.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/riscv/riscv_firmware.h"

namespace qz::sim {

namespace {

// TARGETID of a part's DPv2: designer Arm (as the DPIDR the chip table gives), part number the
// series code, so that each series answers a TARGETSEL of its own.
std::string Hex(uint32_t value) {
    char text[11];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

std::string DescribeUnmodelled(const UnmodelledAccess& access) {
    return std::string("unmodelled register ") + (access.write ? "write " : "read ") + Hex(access.address) +
           " (" + std::to_string(access.size) + " bytes) by the " +
           (access.master == BusMaster::Cpu ? "CPU" : "debugger");
}

std::string DescribeErase(uint32_t begin, uint32_t end) {
    return "flash erase " + Hex(begin) + "-" + Hex(end - 1);
}

constexpr uint8_t kHsmAccessPort = 2;

// A memory port on a bus view it keeps alive (the view belongs to the chip, which may go first).
class ViewMemAp : public MemAp {
public:
    ViewMemAp(std::shared_ptr<MemoryBus> bus, const MemApConfig& config)
        : MemAp(*bus, config), bus_(std::move(bus)) {}

private:
    std::shared_ptr<MemoryBus> bus_;
};

// The identity of the AHB-AP in front of the core: Armv8-M cores have an AHB5-AP of their own.
uint32_t AhbApIdOfCore(uint32_t cpuid) {
    constexpr uint32_t kCortexM23 = 0xD20;
    constexpr uint32_t kCortexM33 = 0xD21;
    switch ((cpuid >> 4) & 0xFFF) {
        case kCortexM23:
            return 0x04770025;
        case kCortexM33:
            return 0x14770005;
        default:
            return MemApConfig{}.idr;
    }
}

uint32_t TargetIdOfPart(const chipdb::ChipModel& model) {
    constexpr uint32_t kDesignerArm = 0x23B;
    const auto series = static_cast<uint32_t>(chipdb::ChipOf(model).series);
    return (series & 0xFFFF) << 12 | kDesignerArm << 1 | 1u;
}

}  // namespace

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
                           if (PaceRiscv(fw) && side.chip) {
                               side.chip->AfterHartSlice();
                           }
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
    // The debug port the chip table gives the part, unless the scenario names another DPIDR.
    const bool dpidrGiven = spec.target.contains("dp") && spec.target.at("dp").is_object() &&
                            spec.target.at("dp").contains("dpidr");
    if (debug.target && !dpidrGiven && !side.chip->IsRiscv()) {
        debug.target->Port().SetIdentity(side.chip->Model().dpIdCode, TargetIdOfPart(side.chip->Model()));
    }
    // The memory port the core sits behind shows the core's AHB-AP, unless the scenario lists ports.
    if (debug.target && !spec.target.contains("aps") && !side.chip->IsRiscv()) {
        for (const ApConfig& ap : debug.target->Config().aps) {
            if (ap.memory) {
                MemApConfig memConfig = ap.mem;
                memConfig.idr = AhbApIdOfCore(config->cpuid.value_or(side.chip->Model().cpuid));
                debug.target->Port().SetAccessPort(ap.index, std::make_shared<MemAp>(*debug.bus, memConfig));
            }
        }
    }
    ApplyClassicFmcScenario(spec.target, side.chip->Chip().Fmc());
    if (SecondGenFmc* secondGen = SecondGenFmcOf(side.chip->Chip())) {
        ApplySecondGenFmcScenario(spec.target, *secondGen);
    }
    if (SecondGen3273Fmc* pageTable = SecondGen3273FmcOf(side.chip->Chip())) {
        ApplySecondGen3273Scenario(spec.target, *pageTable);
    }
    if (SectorFmc* sector = SectorControllerOf(side.chip->Chip())) {
        ApplySectorFmcScenario(spec.target, *sector);
    }
    if (SecureFmc* secure = SecureFmcOf(side.chip->Chip())) {
        ApplySecureFmcScenario(spec.target, *secure);
    }
    ApplyHpScenario(spec.target, side.chip->Chip());
    if (HsmCore* hsm = side.chip->Hsm(); hsm != nullptr && debug.target) {
        // The HSM core's bus view behind access port 2, a memory port like port 0.
        const std::vector<ApConfig>& aps = debug.target->Config().aps;
        const MemApConfig memConfig = aps.empty() ? MemApConfig{} : aps.front().mem;
        debug.target->Port().SetAccessPort(kHsmAccessPort,
                                           std::make_shared<ViewMemAp>(hsm->Bus(), memConfig));
        hsm->Bus()->OnUnmodelled(
            [&fw](const UnmodelledAccess& access) { fw.Note(DescribeUnmodelled(access)); });
        hsm->Bus()->SetUnmodelledAreBusErrors(config->unmodelledAreBusErrors);
    }
    debug.bus->SetUnmodelledAreBusErrors(config->unmodelledAreBusErrors);
    debug.bus->OnUnmodelled([&fw](const UnmodelledAccess& access) { fw.Note(DescribeUnmodelled(access)); });
    side.chip->Chip().Fmc().OnFlashErase(
        [&fw](uint32_t begin, uint32_t end) { fw.Note(DescribeErase(begin, end)); });
    if (debug.link) {
        PartChip* chip = side.chip.get();
        // nRESET driven low resets the whole chip and holds the core until it goes high again.
        debug.link->onSystemReset = [chip] { chip->SetResetLine(true); };
    }
}

}  // namespace qz::sim
