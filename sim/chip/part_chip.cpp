#include "sim/chip/part_chip.h"

#include "sim/chip/coresight_components.h"

#include <stdexcept>

#include "chipdb/chip_table.h"
#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/chip/classic/series_fmc.h"
#include "sim/chip/classic/series_variations.h"
#include "sim/chip/debugger_gate.h"
#include "sim/chip/hp/hp_chip.h"
#include "sim/chip/riscv/series_32103_chip.h"
#include "sim/chip/secondgen/second_gen_3273_chip.h"
#include "sim/chip/secondgen/second_gen_chip.h"
#include "sim/chip/sector/sector_chip.h"
#include "sim/chip/secure/secure_chip.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim {

namespace {

using chipdb::FlashController;

constexpr uint32_t kClassicFlashBase = 0x08000000;
constexpr uint32_t kClassicSramBase = 0x20000000;
constexpr uint32_t kHighPerfSramBase = 0x24000000;
constexpr uint32_t kOutsideRing = 0x20002000;
constexpr uint32_t kSectorSramSizeWord = 0x1FFF7A24;
constexpr uint32_t kClassicUidAddress = 0x1FFFF7E8;  // in the information block
constexpr uint32_t kStatusRunning = 0;
constexpr uint32_t kStatusError = 3;
constexpr uint32_t kRiscvResetRegisterBlock = 0xE0042000;
constexpr uint32_t kRingStart = 0x800;
constexpr uint32_t kMailboxBytes = 0x18;
constexpr uint32_t kCommandProgram = 1;

const chipdb::ChipModel& ModelOf(const std::string& part) {
    const chipdb::ChipModel* model = chipdb::FindChipModel(part);
    if (model == nullptr) {
        throw std::invalid_argument("target: part " + part + " is not in the chip table");
    }
    // Only the secure controller stands a serial flash in place of the flash.
    const bool flashless = model->controller == FlashController::Secure;
    const bool coreKnown = model->coreKind != 0 || model->cpuid != 0;
    const bool highPerf =
        model->controller == FlashController::HighPerf || model->controller == FlashController::DualCore;
    const bool sramAsModelled =
        model->sramBase == kClassicSramBase || (highPerf && model->sramBase == kHighPerfSramBase);
    if (!coreKnown || model->flashBase != kClassicFlashBase || !sramAsModelled ||
        (model->flashBytes == 0 && !flashless)) {
        throw std::invalid_argument("target: part " + part +
                                    " is not simulated (parts with flash and SRAM, and the flashless 32101)");
    }
    return *model;
}

// The series built around TrustZone, on the secure controller (its Armv8-M core implements the
// Security Extension); the other Armv8-M parts have none.
bool HasSecurityExtension(const chipdb::ChipModel& model) {
    return model.controller == FlashController::Secure;
}

bool IsSectorController(FlashController controller) {
    return controller == FlashController::Sector3215 || controller == FlashController::Sector3219;
}

// Puts the series' flash controller, its variations and the devices that go with them in `chip`.
void FitController(ClassicChipConfig& chip, const chipdb::ChipModel& model,
                   const std::array<uint32_t, 2>& idWords) {
    ChooseSeriesController(model.controller, chip.flash);
    ApplySeriesVariations(model, chip);
    switch (model.controller) {
        case FlashController::Classic:
        case FlashController::Classic32201:
        case FlashController::Classic3255:
            break;
        case FlashController::Classic32103:
            FitSeries32103(chip);
            break;
        case FlashController::SecondGen:
            FitSecondGenController(chip, model);
            break;
        case FlashController::SecondGen3273:
            FitSecondGen3273Controller(chip, model);
            break;
        case FlashController::Secure:
            FitSecureController(chip, model);
            break;
        case FlashController::HighPerf:
            FitHighPerfChip(chip, model, idWords);
            break;
        case FlashController::DualCore:
            FitDualCoreChip(chip, model, idWords);
            break;
        case FlashController::Sector3215:
            FitSectorController(chip, chipdb::ChipOf(model), SectorSeries::S3215);
            break;
        case FlashController::Sector3219:
            FitSectorController(chip, chipdb::ChipOf(model), SectorSeries::S3219);
            break;
    }
}

bool ResumesCore(uint32_t value) {
    return (value & cortexm::kDhcsrKeyMask) == cortexm::kDhcsrKey && (value & cortexm::kDhcsrCDebugEn) != 0 &&
           (value & cortexm::kDhcsrCHalt) == 0;
}

}  // namespace

ClassicChipConfig ClassicConfigForPart(const PartChipConfig& config, std::shared_ptr<CortexMCore*> core) {
    const chipdb::ChipModel& model = ModelOf(config.part);
    const chipdb::ChipRecord& record = chipdb::ChipOf(model);

    ClassicChipConfig chip;
    chip.flash.flashBase = model.flashBase;
    chip.flash.flashSize = model.flashBytes;
    if (record.pageSize != 0) {
        chip.flash.bank0PageSize = record.pageSize;
    }
    if (record.bank1Start != 0) {
        chip.flash.bank1Start = record.bank1Start;
    }
    chip.sramBase = model.sramBase;
    chip.sramSize = model.sramBytes;
    if (config.cpuid && model.coreKind != 0) {
        throw std::invalid_argument("target: cpuid is for Arm parts");
    }
    chip.core.cpuid = config.cpuid.value_or(model.cpuid);
    chip.core.sliceInstructions = config.sliceInstructions;
    chip.core.security = Armv8mSecurity{.extension = HasSecurityExtension(model),
                                        .spiden = config.secureDebug,
                                        .spniden = config.secureDebug};
    chip.infoFlashKB = config.flashSizeWord;
    chip.uid =
        config.uid.value_or(std::array<uint32_t, 3>{0x51A00000u | model.chipIndex, 0x0C1A551Cu, 0x00003201u});

    // The identification words where the series keeps them: inside the flash controller's
    // window, or a read-only block of their own.
    const std::array<uint32_t, 2> idWords =
        config.idWords.value_or(std::array<uint32_t, 2>{model.idWords[0], model.idWords[1]});
    const uint32_t idOffset = model.idAddress - chip.fmcBase;
    if (model.idAddress >= chip.fmcBase && idOffset + 8 <= classicfmc::kRegisterSpan) {
        chip.fmcIdWords = {{idOffset, idWords[0]}, {idOffset + 4, idWords[1]}};
    } else if (model.idAddress != 0) {
        std::vector<uint8_t> bytes(8);
        for (int i = 0; i < 8; ++i) {
            bytes[static_cast<size_t>(i)] =
                static_cast<uint8_t>(idWords[static_cast<size_t>(i / 4)] >> (8 * (i % 4)));
        }
        chip.romBlocks.push_back(RomBlock{model.idAddress, std::move(bytes)});
    }

    // The sector series keep their SRAM size in the high half of a word of their own.
    if (IsSectorController(model.controller)) {
        std::vector<uint8_t> bytes(4);
        const uint32_t word = (model.sramBytes / 1024) << 16;
        for (int i = 0; i < 4; ++i) {
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(word >> (8 * i));
        }
        chip.romBlocks.push_back(RomBlock{kSectorSramSizeWord, std::move(bytes)});
    }
    // Series that keep their unique id outside the information block show it there too.
    if (model.uidAddress != 0 && model.uidAddress != kClassicUidAddress &&
        !IsSectorController(model.controller)) {
        chip.romBlocks.push_back(UidBlock(model.uidAddress, chip.uid));
    }
    // Where the series keeps its debug support block and its OTP block (chip facts of the series
    // table); how the controller programs the OTP block is the controller model's own.
    chip.debugMcuBase = model.debugBlockBase;
    if (model.coreKind != 0) {
        // The hart comes with the probe's RISC-V debug side, which also keeps the chip's debug
        // reset registers at 0xE0042000; a debug block there would stand in their place.
        chip.armCore = false;
        if (chip.debugMcuBase == kRiscvResetRegisterBlock) {
            chip.debugMcuBase = 0;
        }
    }
    chip.flash.otpBase = model.otpBase;
    chip.flash.otpSize = model.otpBytes;
    FitController(chip, model, idWords);

    if (config.uidReadProtected) {
        if (chip.classicInfoBlock) {
            chip.uidReadProtectedAt.push_back(kClassicUidAddress);
        }
        if (model.uidAddress != 0 && model.uidAddress != kClassicUidAddress) {
            chip.uidReadProtectedAt.push_back(model.uidAddress);
        }
    }
    const PartChipFaults& faults = config.faults;
    if (faults.sramWritesRefused) {
        chip.wrapSram = [](std::shared_ptr<BusDevice> sram) {
            return std::make_shared<DebuggerGate>(std::move(sram), [](uint32_t, uint32_t) { return true; });
        };
    }
    if (faults.resumeRefused || faults.registerWritesRefused) {
        const bool resume = faults.resumeRefused;
        const bool registers = faults.registerWritesRefused;
        chip.wrapScs = [resume, registers, core](std::shared_ptr<BusDevice> scs) {
            return std::make_shared<DebuggerGate>(std::move(scs), [resume, registers, core](uint32_t offset,
                                                                                            uint32_t value) {
                const bool halted = core && *core != nullptr && (*core)->Halted();
                return (resume && halted && offset == cortexm::kDhcsrOffset && ResumesCore(value)) ||
                       (registers && offset == cortexm::kDcrsrOffset && (value & cortexm::kDcrsrRegWnR) != 0);
            });
        };
    }
    return chip;
}

PartChip::PartChip(MemoryBus& bus, const PartChipConfig& config)
    : bus_(bus),
      model_(&ModelOf(config.part)),
      faults_(config.faults),
      chip_(bus, ClassicConfigForPart(config, core_)) {
    if (config.faults.routine == RoutineFault::StallsBeforeLastBlock) {
        ArmStallBeforeLastBlock();
    }
    if (!chip_.HasArmCore()) {
        return;  // RISC-V: the routine faults are forced after the hart's slices (AfterHartSlice)
    }
    *core_ = &chip_.Core();
    coresight::MapDebugComponents(bus);  // the ROM table debuggers find through the MEM-AP's BASE
    ArmCoreFaults(chip_.Core(), config, model_->sramBase);
    hsm_ = MakeHsmCore(chip_, bus);
    if (hsm_) {
        ArmCoreFaults(hsm_->Core(), config, kHsmSramBase);
    }
}

void PartChip::ArmCoreFaults(CortexMCore& target, const PartChipConfig& config, uint32_t sramBase) {
    CortexMFaults& core = target.Faults();
    core.neverHalts = config.faults.neverHalts;
    core.regReadyNeverSet = config.faults.regReadyNeverSet;
    const uint32_t mailbox = sramBase + kMailboxOffset;
    switch (config.faults.routine) {
        case RoutineFault::None:
            break;
        case RoutineFault::NeverAnswers:
            core.wordsWrittenEachSlice.emplace_back(mailbox + kMailboxStatus, kStatusRunning);
            break;
        case RoutineFault::ErrorStatus:
            core.wordsWrittenEachSlice.emplace_back(mailbox + kMailboxStatus, kStatusError);
            break;
        case RoutineFault::ReadPointerOutsideRing:
        case RoutineFault::ReadPointerStuck:
            break;  // after the command: AfterPacket
        case RoutineFault::StallsBeforeLastBlock:
            break;  // on the host's command write: ArmStallBeforeLastBlock
    }
}

void PartChip::AfterHartSlice() {
    const uint32_t mailbox = model_->sramBase + kMailboxOffset;
    switch (faults_.routine) {
        case RoutineFault::None:
            break;
        case RoutineFault::NeverAnswers:
            bus_.Write(mailbox + kMailboxStatus, 4, kStatusRunning, BusMaster::Cpu);
            break;
        case RoutineFault::ErrorStatus:
            bus_.Write(mailbox + kMailboxStatus, 4, kStatusError, BusMaster::Cpu);
            break;
        case RoutineFault::ReadPointerOutsideRing:
        case RoutineFault::ReadPointerStuck:
            ApplyReadPointerFault(model_->sramBase, slicesSinceCommand_);
            break;
        case RoutineFault::StallsBeforeLastBlock:
            break;
    }
}

void PartChip::SetResetLine(bool asserted) {
    chip_.SetResetLine(asserted);
    if (hsm_) {
        hsm_->Core().SetResetLine(asserted);
    }
}

void PartChip::AfterPacket(bool resetLineLow) {
    SetResetLine(resetLineLow);
    const bool pointerFault = faults_.routine == RoutineFault::ReadPointerOutsideRing ||
                              faults_.routine == RoutineFault::ReadPointerStuck;
    if (chip_.RunSlice() != 0 && pointerFault) {
        ApplyReadPointerFault(model_->sramBase, slicesSinceCommand_);
    }
    if (hsm_ && hsm_->Core().RunSlice() != 0 && pointerFault) {
        ApplyReadPointerFault(kHsmSramBase, hsmSlicesSinceCommand_);
    }
}

// The routine checks its read pointer when it takes the command; the pointer goes astray one
// slice later, so the host is the one to find it outside the ring.
void PartChip::ApplyReadPointerFault(uint32_t sramBase, uint32_t& slicesSinceCommand) {
    MemoryBus& bus = bus_;
    const uint32_t mailbox = sramBase + kMailboxOffset;
    uint32_t command = 0;
    bus.Read(mailbox + kMailboxCommand, 4, command, BusMaster::Cpu);
    if (command == 0) {
        slicesSinceCommand = 0;
        return;
    }
    if (++slicesSinceCommand >= 2) {
        const uint32_t pointer =
            faults_.routine == RoutineFault::ReadPointerStuck ? sramBase + kRingStart : kOutsideRing;
        bus.Write(mailbox + kMailboxReadPointer, 4, pointer, BusMaster::Cpu);
    }
}

// The host starts a programming run by writing the write pointer (the ring start) and then the
// command; a checksum run writes the whole mailbox before its command. On the programming command
// the count grows by one unit before the routine reads it.
void PartChip::ArmStallBeforeLastBlock() {
    const uint32_t mailbox = model_->sramBase + kMailboxOffset;
    const uint32_t ringStart = model_->sramBase + kRingStart;
    auto programmingNext = std::make_shared<bool>(false);
    MemoryBus& bus = bus_;
    bus.OnDebuggerWrite([&bus, mailbox, ringStart, programmingNext](uint32_t address, uint8_t) {
        if (address < mailbox || address >= mailbox + kMailboxBytes) {
            return;
        }
        uint32_t value = 0;
        bus.Read(address, 4, value, BusMaster::Cpu);
        if (address == mailbox + kMailboxCommand && *programmingNext && value == kCommandProgram) {
            uint32_t count = 0;
            bus.Read(mailbox + kMailboxCount, 4, count, BusMaster::Cpu);
            bus.Write(mailbox + kMailboxCount, 4, count + 1, BusMaster::Cpu);
        }
        *programmingNext = address == mailbox + kMailboxWritePointer && value == ringStart;
    });
}

}  // namespace qz::sim
