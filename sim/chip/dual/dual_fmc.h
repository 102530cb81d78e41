// The two-bank flash controller of the dual-core series (32203) and the memories behind it.
//
// Registers, offsets from 0x49002014 (bank 1 at +0x100): KEY (0x45670123, 0xCDEF89AB; bank 1
// each one more), STAT (bit 0 busy; flags 0x16 written back to clear: bit 1 erase error, bit 2
// programming error, bit 4 write-protection error), CTL (bit 0 PG, bit 1 PER, bit 2 MER, bit 6
// START, bit 7 LK, locked at reset), ADDR, the data words +0x10 and +0x14; the option status
// +0x1C (bit 1 read protection, bit 2 the high level) and the HSM option register +0x38 (bits 16
// to 20 size code, bit 23 HSM only, bit 29 HSM enable, bits 30 and 31 mode).
//
// START with PG programs the double word of the data words at ADDR; a double word takes one
// programming after its erase (one not erased sets the programming error). Bank 0 programs main
// flash, HSM areas, data flash, the special area 0x1FFF7000 and the option page 0x1FFF8800;
// bank 1 the HSM data flash, the special area 0x1FFFF900 and the HSM option double word
// 0x1FFFF880. The special areas are never erased. START with PER erases the page holding ADDR:
// 8 KB below the bank boundary, 64 KB above it in main flash, 8 KB in the HSM areas and the data
// flashes, the whole option page or HSM option double word. START with MER erases the main flash
// from ADDR's half (below or from the bank boundary).
//
// At reset the option page's byte 0 sets the read protection (0xA5 none, 0xCC the high level,
// anything else, an erased page too, level 1) and the HSM option double word the HSM option
// register (its first word). Read protection makes debugger reads of flash fault; lifting it
// at a reset erases the main and data flash first.
//
// The chip's two cores see the controller and its memories from their own bus views. The HSM
// data flash, the special area 0x1FFFF900, the HSM option double word and (with the HSM-only
// bit 23 set) the HSM areas belong to the HSM core: the main core's view reads them as a bus
// fault, and a programming or page erase it starts there sets the write-protection error and
// changes nothing.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/chip/series_flash.h"

namespace qz::sim {

namespace dualfmc {
inline constexpr uint32_t kControllerBase = 0x49002014;
inline constexpr uint32_t kWindowBase = 0x49002000;
inline constexpr uint32_t kWindowSpan = 0x200;
inline constexpr uint32_t kWindowLead = kControllerBase - kWindowBase;
inline constexpr uint32_t kBank1 = 0x100;
inline constexpr uint32_t kKey = 0x00;
inline constexpr uint32_t kStat = 0x04;
inline constexpr uint32_t kCtl = 0x08;
inline constexpr uint32_t kAddr = 0x0C;
inline constexpr uint32_t kDataLow = 0x10;
inline constexpr uint32_t kDataHigh = 0x14;
inline constexpr uint32_t kOptionStatus = 0x1C;
inline constexpr uint32_t kHsmOption = 0x38;
inline constexpr uint32_t kStatBusy = 1u << 0;
inline constexpr uint32_t kStatEraseErr = 1u << 1;
inline constexpr uint32_t kStatProgErr = 1u << 2;
inline constexpr uint32_t kStatWpErr = 1u << 4;
inline constexpr uint32_t kStatFlags = 0x16;
inline constexpr uint32_t kCtlPg = 1u << 0;
inline constexpr uint32_t kCtlPer = 1u << 1;
inline constexpr uint32_t kCtlMer = 1u << 2;
inline constexpr uint32_t kCtlStart = 1u << 6;
inline constexpr uint32_t kCtlLock = 1u << 7;
inline constexpr uint32_t kOptionPage = 0x1FFF8800;
inline constexpr uint32_t kOptionPageBytes = 56;
inline constexpr uint32_t kHsmOptionWord = 0x1FFFF880;
inline constexpr uint32_t kSpecialArea0 = 0x1FFF7000;
inline constexpr uint32_t kSpecialArea0Bytes = 0x800;
inline constexpr uint32_t kSpecialArea1 = 0x1FFFF900;
inline constexpr uint32_t kSpecialArea1Bytes = 0xE8;
inline constexpr uint32_t kHsmAreaA = 0x08440000;
inline constexpr uint32_t kHsmAreaB = 0x08480000;
inline constexpr uint32_t kHsmAreaBytes = 0x40000;
inline constexpr uint32_t kDataFlash = 0x08800000;
inline constexpr uint32_t kDataFlashBytes = 0x20000;
inline constexpr uint32_t kHsmDataFlash = 0x08880000;
inline constexpr uint32_t kHsmDataFlashBytes = 0x18000;
inline constexpr uint8_t kReadProtectNone = 0xA5;
inline constexpr uint32_t kHsmOnlyBit = 1u << 23;
}  // namespace dualfmc

// Which core's bus view an access came through.
enum class CoreSide : uint8_t { Main, Hsm };

struct DualFmcFaults {
    bool stuckBusy = false;            // BUSY never clears once an operation started
    uint32_t optionWritesFailing = 0;  // so many option-page double words set the programming error
    bool eraseError = false;           // every page and mass erase sets the erase error, erasing nothing
};

class DualFmc : public BusDevice, public SeriesFlash, public std::enable_shared_from_this<DualFmc> {
public:
    explicit DualFmc(uint32_t flashSize);

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    // Maps the main core's view (MapOn) or the HSM core's view (MapHsmSide, no boot alias).
    void MapOn(MemoryBus& bus, bool bootAlias) override;
    SeriesFlashWork CountedWork() const override { return work_; }
    void MapHsmSide(MemoryBus& bus);
    // True for the devices MapOn mapped (the HSM view maps its own in their place).
    bool IsMainSideDevice(const BusDevice* device) const;
    // True for an address only the HSM core may use.
    bool HsmOnly(uint32_t address) const;
    BusStatus ReadWindow(uint32_t offset, uint8_t size, uint32_t& value, CoreSide side);
    BusStatus WriteWindow(uint32_t offset, uint8_t size, uint32_t value, CoreSide side);

    void SetIdWords(uint32_t first, uint32_t second) { idWords_ = {first, second}; }
    DualFmcFaults& Faults() { return faults_; }
    // Stores the HSM option double word's first word and puts it in force (as a reset would).
    void StoreHsmOption(uint32_t word);
    bool ReadProtected() const { return (optionStatus_ & 0x6) != 0; }
    uint32_t Register(uint32_t controllerOffset) const;

    // The bytes of an address in one of the memories, or null.
    uint8_t* CellsAt(uint32_t address);
    std::span<uint8_t> MainBytes() { return main_; }
    std::span<uint8_t> OptionPage() { return optionPage_; }
    std::span<uint8_t> SpecialArea0() { return special0_; }

private:
    struct Bank {
        uint32_t ctl = 0;
        uint32_t stat = 0;
        uint32_t addr = 0;
        uint32_t data[2] = {};
        uint32_t busyReads = 0;
        bool keyHalfSeen = false;
        bool keyLockout = false;
    };

    void LoadOptions();
    void MapSide(MemoryBus& bus, bool bootAlias, CoreSide side);
    void WriteBankRegister(int bank, uint32_t reg, uint32_t value, CoreSide side);
    void Start(Bank& bank, CoreSide side);
    void Program(Bank& bank);
    void ErasePage(Bank& bank);
    uint32_t Bank1Start() const;

    std::vector<uint8_t> main_;
    std::vector<uint8_t> hsmA_;
    std::vector<uint8_t> hsmB_;
    std::vector<uint8_t> data_;
    std::vector<uint8_t> hsmData_;
    std::vector<uint8_t> optionPage_;
    std::vector<uint8_t> hsmOption_;
    std::vector<uint8_t> special0_;
    std::vector<uint8_t> special1_;
    std::array<Bank, 2> banks_{};
    std::array<uint32_t, 2> idWords_{};
    uint32_t optionStatus_ = 0;
    uint32_t hsmOptionRegister_ = 0;
    DualFmcFaults faults_;
    SeriesFlashWork work_;
    std::vector<const BusDevice*> mainSideDevices_;
};

}  // namespace qz::sim
