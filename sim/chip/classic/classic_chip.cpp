/*
 * Builds the chip in one constructor by mapping devices on the bus in sequence: SRAM, the flash
 * side (a series controller or the classic one), read-only blocks, peripherals and extra devices,
 * then the core with its System Control Space and the aliases. Power-on reset comes last. The chip
 * and the bus share ownership of the mapped devices, so the accessors reach the same objects the
 * bus drives. Whether the unique id is readable depends on the protection state of the controller
 * in use.
 */
#include "sim/chip/classic/classic_chip.h"

#include "sim/chip/classic/classic_fmc_regs.h"
#include "sim/chip/classic/series_fmc.h"
#include "sim/chip/guarded_rom.h"
#include "sim/core/cortex_m_regs.h"

namespace qz::sim {

namespace {
constexpr uint32_t kClassicInfoBase = 0x1FFFF7E0;
constexpr uint32_t kClassicInfoSize = 0x20;  // up to the option bytes at 0x1FFFF800
constexpr uint32_t kClassicUidOffset = 8;
constexpr uint32_t kUidBytes = 12;

// A series controller takes precedence, since the classic one is then off the bus and its
// protection state says nothing about the flash in use.
bool ProtectionInForce(const ClassicFmc& fmc, const SeriesFlash* series) {
    return series != nullptr ? series->ReadProtectionInForce() : fmc.ReadProtected();
}

// The vector must already hold offset + size bytes; nothing is appended.
void PutLittleEndian(std::vector<uint8_t>& bytes, size_t offset, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
        bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}
}  // namespace

// Bytes not filled in stay 0xFF, like erased flash. With 64 KB of flash and 20 KB of SRAM the
// block starts 40 00 14 00, and a first id word of 0x12345678 is stored as 78 56 34 12 at +8.
RomBlock ClassicInfoBlock(uint16_t flashKB, uint16_t sramKB, const std::array<uint32_t, 3>& uid) {
    RomBlock block{kClassicInfoBase, std::vector<uint8_t>(kClassicInfoSize, 0xFF)};
    PutLittleEndian(block.bytes, 0, flashKB, 2);
    PutLittleEndian(block.bytes, 2, sramKB, 2);
    for (size_t i = 0; i < uid.size(); ++i) {
        PutLittleEndian(block.bytes, kClassicUidOffset + 4 * i, uid[i], 4);
    }
    return block;
}

RomBlock UidBlock(uint32_t base, const std::array<uint32_t, 3>& uid) {
    RomBlock block{base, std::vector<uint8_t>(4 * uid.size())};
    for (size_t i = 0; i < uid.size(); ++i) {
        PutLittleEndian(block.bytes, 4 * i, uid[i], 4);
    }
    return block;
}

ClassicChip::ClassicChip(MemoryBus& bus, const ClassicChipConfig& config)
    : config_(config),
      sram_(std::make_shared<RamDevice>(config.sramSize)),
      fmc_(MakeClassicFmc(config.flash, config.flashTiming)),
      clocks_(std::make_shared<ClockUnit>(config.lowSpeedOscillator)),
      watchdog_(std::make_shared<FreeWatchdog>()),
      debugMcu_(std::make_shared<DebugMcu>(config.debugMcuId)) {
    // sram_ keeps pointing at the bare RAM, so Sram() bypasses a wrapper that bus accesses go
    // through.
    bus.Map(config.sramBase, config.sramSize, config.wrapSram ? config.wrapSram(sram_) : sram_);
    // The classic controller object exists in either case, so Fmc() has something to return, but
    // here it stays unmapped.
    if (config.seriesFlash) {
        config.seriesFlash->MapOn(bus, config.flashBootAlias);
    } else {
        bus.Map(config.flash.flashBase, config.flash.flashSize, fmc_->FlashDevice());
        if (config.flashBootAlias) {
            bus.Map(0, config.flash.flashSize, fmc_->FlashDevice());
        }
        for (const auto& [offset, value] : config.fmcIdWords) {
            fmc_->SetReadOnlyWord(offset, value);
        }
        bus.Map(config.fmcBase, classicfmc::kRegisterSpan, config.wrapFmc ? config.wrapFmc(fmc_) : fmc_);
        if (config.optionBytes) {
            bus.Map(classicfmc::kOptionBytesBase, static_cast<uint32_t>(fmc_->OptionBytes().size()),
                    fmc_->OptionDevice());
        }
        // Map throws on an empty range, so a layout without OTP has to skip this step.
        if (config.flash.otpSize != 0) {
            bus.Map(config.flash.otpBase, config.flash.otpSize, fmc_->OtpDevice());
        }
    }

    std::vector<RomBlock> roms = config.romBlocks;
    if (config.classicInfoBlock) {
        roms.push_back(ClassicInfoBlock(
            config.infoFlashKB.value_or(static_cast<uint16_t>(config.flash.flashSize / 1024)),
            static_cast<uint16_t>(config.sramSize / 1024), config.uid));
    }
    for (RomBlock& rom : roms) {
        // The size is read before the bytes are moved into the device on the next line, as it is
        // needed again for the window test and for Map.
        const auto size = static_cast<uint32_t>(rom.bytes.size());
        std::shared_ptr<BusDevice> device = std::make_shared<RomDevice>(std::move(rom.bytes));
        std::vector<GuardedRom::Window> windows;
        for (const uint32_t uid : config.uidReadProtectedAt) {
            // An id copy at 0x1FFFF7E8 in the block at 0x1FFFF7E0 lies at offset 8, below the size
            // 0x20, and gives a window of 12 bytes from offset 8.
            if (uid >= rom.base && uint64_t{uid} - rom.base < size) {
                windows.push_back({uid - rom.base, kUidBytes});
            }
        }
        // The rule passed along is a callable that queries the controller when it runs, so
        // protection that changes after construction is taken into account. Blocks without a
        // protected id stay plain ROM.
        if (!windows.empty()) {
            // The controllers outlive neither the bus nor this rule: they are held by it.
            device = std::make_shared<GuardedRom>(
                std::move(device), std::move(windows),
                [fmc = fmc_, series = config.seriesFlash] { return ProtectionInForce(*fmc, series.get()); });
        }
        bus.Map(rom.base, size, std::move(device));
    }
    if (config.clockUnitBase != 0) {
        bus.Map(config.clockUnitBase, clockunit::kRegisterSpan, clocks_);
    }
    if (config.freeWatchdogBase != 0) {
        bus.Map(config.freeWatchdogBase, freewatchdog::kRegisterSpan, watchdog_);
    }
    if (config.debugMcuClockBit != 0) {
        debugMcu_->SetClockGate([clocks = clocks_.get(), bit = config.debugMcuClockBit] {
            return (clocks->Register(clockunit::kApb2En) & bit) != 0;
        });
    }
    if (config.debugMcuBase != 0) {
        bus.Map(config.debugMcuBase, debugmcu::kRegisterSpan, debugMcu_);
    }
    for (const ExtraDevice& extra : config.extraDevices) {
        bus.Map(extra.base, extra.span, extra.device);
    }

    // core_ stays null from here on, which is why RunSlice and SetResetLine test it first.
    if (!config.armCore) {
        return;
    }
    core_ = std::make_unique<CortexMCore>(bus, config.core);
    const std::shared_ptr<BusDevice> scs = core_->SystemControlSpace();
    bus.Map(cortexm::kScsBase, cortexm::kScsSize, config.wrapScs ? config.wrapScs(scs) : scs);
    for (const DeviceAlias& alias : config.aliases) {
        // Find returns the whole mapping that contains the address, so an alias covers the full
        // device even if its source lies inside the range. A source with nothing mapped is
        // skipped. Aliases are handled in order, so one may refer to the target of an earlier one.
        if (const MemoryBus::Mapping* mapping = bus.Find(alias.from); mapping != nullptr) {
            bus.Map(alias.to, mapping->size, mapping->device);
        }
    }
    // Reset reads its vectors from address 0, so flash and its boot alias must be on the bus by
    // now.
    core_->PowerOnReset();
}

// Uses the same rule as the guarded id windows, so both give the same answer.
bool ClassicChip::ReadProtectionInForce() const {
    return ProtectionInForce(*fmc_, config_.seriesFlash.get());
}

}  // namespace qz::sim
