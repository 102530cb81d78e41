#include "sim/chip/part_chip.h"

#include <stdexcept>

#include "chipdb/chip_table.h"
#include "sim/chip/classic_fmc_regs.h"
#include "sim/chip/debugger_gate.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim {

namespace {

constexpr uint32_t kClassicFlashBase = 0x08000000;
constexpr uint32_t kClassicSramBase = 0x20000000;
constexpr uint32_t kOutsideRing = 0x20002000;
constexpr uint32_t kStatusRunning = 0;
constexpr uint32_t kStatusError = 3;

const chipdb::ChipModel& ModelOf(const std::string& part) {
    const chipdb::ChipModel* model = chipdb::FindChipModel(part);
    if (model == nullptr) {
        throw std::invalid_argument("target: part " + part + " is not in the chip table");
    }
    if (model->coreKind != 0 || model->cpuid == 0 || model->flashBase != kClassicFlashBase ||
        model->sramBase != kClassicSramBase || model->flashBytes == 0) {
        throw std::invalid_argument("target: part " + part + " is not simulated (Arm parts with flash and SRAM only)");
    }
    return *model;
}

bool ResumesCore(uint32_t value) {
    return (value & cortexm::kDhcsrKeyMask) == cortexm::kDhcsrKey && (value & cortexm::kDhcsrCDebugEn) != 0 &&
           (value & cortexm::kDhcsrCHalt) == 0;
}

}  // namespace

ClassicChipConfig ClassicConfigForPart(const PartChipConfig& config) {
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
    chip.core.cpuid = model.cpuid;
    chip.core.sliceInstructions = config.sliceInstructions;
    chip.uid = config.uid.value_or(std::array<uint32_t, 3>{0x51A00000u | model.chipIndex, 0x0C1A551Cu, 0x00003201u});

    // The identification words where the series keeps them: inside the flash controller's
    // window, or a read-only block of their own.
    const std::array<uint32_t, 2> idWords = config.idWords.value_or(std::array<uint32_t, 2>{model.idWords[0], model.idWords[1]});
    const uint32_t idOffset = model.idAddress - chip.fmcBase;
    if (model.idAddress >= chip.fmcBase && idOffset + 8 <= classicfmc::kRegisterSpan) {
        chip.fmcIdWords = {{idOffset, idWords[0]}, {idOffset + 4, idWords[1]}};
    } else if (model.idAddress != 0) {
        std::vector<uint8_t> bytes(8);
        for (int i = 0; i < 8; ++i) {
            bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(idWords[static_cast<size_t>(i / 4)] >> (8 * (i % 4)));
        }
        chip.romBlocks.push_back(RomBlock{model.idAddress, std::move(bytes)});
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
        chip.wrapScs = [resume, registers](std::shared_ptr<BusDevice> scs) {
            return std::make_shared<DebuggerGate>(std::move(scs), [resume, registers](uint32_t offset, uint32_t value) {
                return (resume && offset == cortexm::kDhcsrOffset && ResumesCore(value)) ||
                       (registers && offset == cortexm::kDcrsrOffset && (value & cortexm::kDcrsrRegWnR) != 0);
            });
        };
    }
    return chip;
}

PartChip::PartChip(MemoryBus& bus, const PartChipConfig& config)
    : model_(&ModelOf(config.part)), chip_(bus, ClassicConfigForPart(config)) {
    CortexMFaults& core = chip_.Core().Faults();
    core.neverHalts = config.faults.neverHalts;
    core.regReadyNeverSet = config.faults.regReadyNeverSet;
    const uint32_t mailbox = model_->sramBase + kMailboxOffset;
    switch (config.faults.routine) {
        case RoutineFault::None: break;
        case RoutineFault::NeverAnswers:
            core.wordsWrittenEachSlice.emplace_back(mailbox + kMailboxStatus, kStatusRunning);
            break;
        case RoutineFault::ErrorStatus:
            core.wordsWrittenEachSlice.emplace_back(mailbox + kMailboxStatus, kStatusError);
            break;
        case RoutineFault::ReadPointerOutsideRing:
            core.wordsWrittenEachSlice.emplace_back(mailbox + kMailboxReadPointer, kOutsideRing);
            break;
    }
}

void PartChip::AfterPacket(bool resetLineLow) {
    chip_.SetResetLine(resetLineLow);
    chip_.RunSlice();
}

}  // namespace qz::sim
