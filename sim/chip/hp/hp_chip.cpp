/*
 * Assembles the simulated chips of two series by filling a ClassicChipConfig, and finds their
 * special devices again later. Each Fit function creates the series' flash controller, stores it
 * in seriesFlash, moves the unique id to its own block and appends further devices with their
 * address ranges. The lookup functions go the other way: they search the finished chip's config by
 * dynamic type, so a chip of another kind yields null. MakeHsmCore builds on such a lookup to give
 * the second core its own bus view.
 */
#include "sim/chip/hp/hp_chip.h"

#include <algorithm>
#include <memory>

#include "sim/bus/ram_device.h"
#include "sim/chip/hp/hp_fmc_regs.h"
#include "sim/chip/word_registers.h"

namespace qz::sim {

namespace {

constexpr uint32_t kUidAddress = 0x1FF0F7E8;
constexpr uint32_t kSecondSramBase = 0x30000000;
constexpr uint32_t kSecondSramSize = 0x8000;
constexpr uint32_t kWatchdogBase = 0x58004800;
constexpr uint32_t kClockWordsBase = 0x58024400;
constexpr uint32_t kClockWordsSpan = 0x100;
constexpr uint32_t kOscillatorOffset = 0x74;  // bit 0 enable, bit 1 ready
constexpr uint32_t kCoreFreezeBase = 0xE00E1000;
constexpr uint32_t kCoreFreezeSpan = 0x10;
// With this base and the span of 0x30, the two words lie at offsets 0x04 and 0x24.
constexpr uint32_t kPeripheralFreezeBase = 0xE0042030;  // words 0xE0042034 and 0xE0042054
constexpr uint32_t kPeripheralFreezeSpan = 0x30;
constexpr uint32_t kDualUidAddress = 0x1FFF7A10;
constexpr uint32_t kHsmSramSize = 0x10000;
constexpr uint32_t kBankPrepBase = 0x49001000;  // the word 0x4900101C
constexpr uint32_t kBankPrepSpan = 0x100;
constexpr uint32_t kPowerWordBase = 0x40007000;
constexpr uint32_t kPowerWordSpan = 0x10;

}  // namespace

namespace {

// The unique id as a read-only block, the identification words taken off the ROM blocks (the
// controller shows them).
void PlaceIds(ClassicChipConfig& chip, const chipdb::ChipModel& model, uint32_t uidAddress) {
    // Runs before the unique id block is added, so it can only drop blocks that were there before.
    std::erase_if(chip.romBlocks, [&](const RomBlock& rom) { return rom.base == model.idAddress; });
    chip.fmcIdWords.clear();
    chip.classicInfoBlock = false;
    std::vector<uint8_t> uid(12);
    for (size_t i = 0; i < uid.size(); ++i) {
        // Each id word is laid out low byte first: byte 5 comes from bits 8 to 15 of chip.uid[1].
        uid[i] = static_cast<uint8_t>(chip.uid[i / 4] >> (8 * (i % 4)));
    }
    chip.romBlocks.push_back(RomBlock{uidAddress, std::move(uid)});
}

}  // namespace

void FitDualCoreChip(ClassicChipConfig& chip, const chipdb::ChipModel& model,
                     const std::array<uint32_t, 2>& idWords) {
    // The config shares ownership of the controller, and DualFmcOf later recovers the concrete
    // type from seriesFlash.
    auto controller = std::make_shared<DualFmc>(model.flashBytes);
    controller->SetIdWords(idWords[0], idWords[1]);
    chip.seriesFlash = controller;
    PlaceIds(chip, model, kDualUidAddress);
    chip.extraDevices.push_back(
        ExtraDevice{kHsmSramBase, kHsmSramSize, std::make_shared<RamDevice>(kHsmSramSize)});
    chip.extraDevices.push_back(
        ExtraDevice{hpfmc::kOtpBlockBase, hpfmc::kOtpBlockSpan, std::make_shared<HpOtpController>()});
    chip.extraDevices.push_back(
        ExtraDevice{kBankPrepBase, kBankPrepSpan, std::make_shared<WordRegisters>(kBankPrepSpan)});
    chip.extraDevices.push_back(
        ExtraDevice{kPowerWordBase, kPowerWordSpan, std::make_shared<WordRegisters>(kPowerWordSpan)});
    chip.extraDevices.push_back(
        ExtraDevice{hpfmc::kWindowBase, hpfmc::kWindowSpan, std::make_shared<ZeroRegisters>()});
    chip.extraDevices.push_back(
        ExtraDevice{kClockWordsBase, kClockWordsSpan, std::make_shared<ZeroRegisters>()});
    chip.extraDevices.push_back(
        ExtraDevice{kCoreFreezeBase, kCoreFreezeSpan, std::make_shared<WordRegisters>(kCoreFreezeSpan)});
}

void FitHighPerfChip(ClassicChipConfig& chip, const chipdb::ChipModel& model,
                     const std::array<uint32_t, 2>& idWords) {
    HpFlashLayout layout;
    layout.flashBase = model.flashBase;
    layout.flashSize = model.flashBytes;
    // The page size comes from the chip entry that the model belongs to; it sets how much one
    // sector erase clears.
    layout.pageSize = chipdb::ChipOf(model).pageSize;
    // HpFmc must be owned by a shared_ptr, because its MapOn calls shared_from_this.
    auto controller = std::make_shared<HpFmc>(layout);
    controller->SetIdWords(idWords[0], idWords[1]);
    chip.seriesFlash = controller;
    PlaceIds(chip, model, kUidAddress);

    chip.freeWatchdogBase = kWatchdogBase;
    chip.extraDevices.push_back(
        ExtraDevice{kSecondSramBase, kSecondSramSize, std::make_shared<RamDevice>(kSecondSramSize)});
    chip.extraDevices.push_back(
        ExtraDevice{hpfmc::kOtpBlockBase, hpfmc::kOtpBlockSpan, std::make_shared<HpOtpController>()});
    // Only the oscillator word at 0x58024474 gets a rule linking its ready bit to its enable bit;
    // the rest of the block has none.
    chip.extraDevices.push_back(ExtraDevice{
        kClockWordsBase, kClockWordsSpan,
        std::make_shared<WordRegisters>(
            kClockWordsSpan, std::vector<ReadyFollowsEnable>{{kOscillatorOffset, 1u << 0, 1u << 1}})});
    chip.extraDevices.push_back(
        ExtraDevice{kCoreFreezeBase, kCoreFreezeSpan, std::make_shared<WordRegisters>(kCoreFreezeSpan)});
    chip.extraDevices.push_back(ExtraDevice{kPeripheralFreezeBase, kPeripheralFreezeSpan,
                                            std::make_shared<WordRegisters>(kPeripheralFreezeSpan)});
}

// The pointer is borrowed: the chip's config owns the controller. A chip with no series
// controller, or with another type of one, gives null.
HpFmc* HpFmcOf(ClassicChip& chip) {
    return dynamic_cast<HpFmc*>(chip.Config().seriesFlash.get());
}

DualFmc* DualFmcOf(ClassicChip& chip) {
    return dynamic_cast<DualFmc*>(chip.Config().seriesFlash.get());
}

std::unique_ptr<HsmCore> MakeHsmCore(ClassicChip& chip, MemoryBus& bus) {
    DualFmc* fmc = DualFmcOf(chip);
    if (fmc == nullptr || !chip.HasArmCore()) {
        return nullptr;
    }
    HsmCoreConfig config;
    config.core = chip.Config().core;
    // Changes only this copy of the core settings, so the main core keeps its own vector table
    // address.
    config.core.vectorTableAddress = dualfmc::kHsmAreaA;
    // Both callbacks hold the bare controller pointer, so the chip must outlive the HSM core. The
    // first keeps the main side's devices out of the view, the second maps the HSM side's own.
    config.leaveOut = [fmc](const BusDevice* device) { return fmc->IsMainSideDevice(device); };
    config.mapOwn = [fmc](MemoryBus& view) { fmc->MapHsmSide(view); };
    return std::make_unique<HsmCore>(bus, config);
}

// Returns the first match in the device list; each Fit function adds exactly one OTP controller.
HpOtpController* HpOtpOf(ClassicChip& chip) {
    for (const ExtraDevice& extra : chip.Config().extraDevices) {
        if (auto* otp = dynamic_cast<HpOtpController*>(extra.device.get())) {
            return otp;
        }
    }
    return nullptr;
}

}  // namespace qz::sim
