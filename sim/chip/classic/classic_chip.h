// A chip with the classic flash controller and a Cortex-M core, assembled on a MemoryBus:
// SRAM, flash (with its boot alias at 0), the flash controller's registers and the core's
// System Control Space. Other peripherals are mapped by whoever builds the rest of the chip.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/bus/ram_device.h"
#include "sim/chip/classic/classic_fmc.h"
#include "sim/chip/clock_unit.h"
#include "sim/chip/debug_mcu.h"
#include "sim/chip/free_watchdog.h"
#include "sim/chip/rom_device.h"
#include "sim/chip/series_flash.h"
#include "sim/core/cortex_m_core.h"

namespace qz::sim {

struct RomBlock {
    uint32_t base;
    std::vector<uint8_t> bytes;
};

// The factory information block of the classic series at 0x1FFFF7E0: flash size in KB (half-word
// at +0), SRAM size in KB (half-word at +2), the 96-bit unique id at +8 (0x1FFFF7E8).
RomBlock ClassicInfoBlock(uint16_t flashKB, uint16_t sramKB, const std::array<uint32_t, 3>& uid);

// The 96-bit unique id as a read-only block of its own at `base` (series that keep it elsewhere
// than in the information block).
RomBlock UidBlock(uint32_t base, const std::array<uint32_t, 3>& uid);

// A further device of a series (e.g. a GPIO port), mapped at `base` over `span` bytes.
struct ExtraDevice {
    uint32_t base;
    uint32_t span;
    std::shared_ptr<BusDevice> device;
};

// A second address for a device already mapped (a secure alias): whatever is mapped at `from`
// appears at `to` as well, over the same span.
struct DeviceAlias {
    uint32_t from;
    uint32_t to;
};

struct ClassicChipConfig {
    ClassicFlashLayout flash;
    ClassicFmcTiming flashTiming;
    uint32_t fmcBase = 0x40022000;
    uint32_t sramBase = 0x20000000;
    uint32_t sramSize = 20 * 1024;
    bool flashBootAlias = true;  // flash also appears at address 0, where reset reads its vectors
    CortexMConfig core;
    // False for a chip whose CPU is not a Cortex-M (a RISC-V hart brought by the debug side):
    // no core and no System Control Space are mapped, and RunSlice runs nothing.
    bool armCore = true;

    // Identification: words inside the flash controller's window (offset, value), the debug
    // block's id code, the unique id of the information block.
    std::vector<std::pair<uint32_t, uint32_t>> fmcIdWords;
    uint32_t debugMcuId = 0;
    std::array<uint32_t, 3> uid = {0x12345678, 0x9ABCDEF0, 0x0F1E2D3C};
    bool classicInfoBlock = true;         // map ClassicInfoBlock(flash KB, SRAM KB, uid)
    std::optional<uint16_t> infoFlashKB;  // the flash size it shows, when not the flash's own
    bool optionBytes = true;              // map the controller's option bytes at 0x1FFFF800
    std::vector<RomBlock> romBlocks;      // further read-only blocks

    // A series controller in place of the classic one: it maps its registers, the flash (also at
    // the boot alias when flashBootAlias is set) and its option and OTP areas; the classic
    // controller, its flash, option bytes and OTP block are then left off the bus.
    std::shared_ptr<SeriesFlash> seriesFlash;

    // Peripherals the programmer touches; a base of 0 leaves one out.
    uint32_t clockUnitBase = clockunit::kDefaultBase;
    uint32_t lowSpeedOscillator = clockunit::kRstSck;  // its register in the clock unit
    uint32_t freeWatchdogBase = freewatchdog::kDefaultBase;
    uint32_t debugMcuBase = debugmcu::kDefaultBase;
    uint32_t debugMcuClockBit = 0;  // nonzero: the debug block runs only while this APB2EN bit is set
    std::vector<ExtraDevice> extraDevices;
    std::vector<DeviceAlias> aliases;  // mapped last, so any device above may be aliased

    // Fault injection: wraps the device mapped for SRAM or for the System Control Space (e.g. in
    // a DebuggerGate); unset maps the device itself.
    std::function<std::shared_ptr<BusDevice>(std::shared_ptr<BusDevice>)> wrapSram;
    std::function<std::shared_ptr<BusDevice>(std::shared_ptr<BusDevice>)> wrapScs;
    // Copies of the 12-byte unique id (their addresses, inside the read-only blocks) that debugger
    // reads cannot reach while read protection is in force, as on parts whose system memory is
    // protected with the flash.
    std::vector<uint32_t> uidReadProtectedAt;
    // A series' register window around the classic controller's (e.g. registers of its own at
    // offsets the classic controller leaves to bank 1); unset maps the controller itself.
    std::function<std::shared_ptr<BusDevice>(std::shared_ptr<ClassicFmc>)> wrapFmc;
};

class ClassicChip {
public:
    // Maps the chip's devices on `bus` (which must outlive the chip) and powers the core on.
    ClassicChip(MemoryBus& bus, const ClassicChipConfig& config);

    // One probe packet's worth of CPU time (call once per packet), and the nRESET pin.
    uint32_t RunSlice() { return core_ ? core_->RunSlice() : 0; }
    void SetResetLine(bool asserted) {
        if (core_) {
            core_->SetResetLine(asserted);
        }
    }

    bool HasArmCore() const { return core_ != nullptr; }
    CortexMCore& Core() { return *core_; }  // only with an Arm core
    ClassicFmc& Fmc() { return *fmc_; }
    RamDevice& Sram() { return *sram_; }
    ClockUnit& Clocks() { return *clocks_; }
    FreeWatchdog& Watchdog() { return *watchdog_; }
    DebugMcu& DebugBlock() { return *debugMcu_; }
    const ClassicChipConfig& Config() const { return config_; }
    // Read protection in force now, by whichever controller the chip carries.
    bool ReadProtectionInForce() const;

private:
    ClassicChipConfig config_;
    std::shared_ptr<RamDevice> sram_;
    std::shared_ptr<ClassicFmc> fmc_;
    std::shared_ptr<ClockUnit> clocks_;
    std::shared_ptr<FreeWatchdog> watchdog_;
    std::shared_ptr<DebugMcu> debugMcu_;
    std::unique_ptr<CortexMCore> core_;
};

}  // namespace qz::sim
