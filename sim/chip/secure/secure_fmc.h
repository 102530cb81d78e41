// The flash controller of series 32101 (Armv8-M with TrustZone) and its flash, reached through
// two aliases (securefmc:: registers): non-secure operations run on STAT, CTL and ADDR, secure
// ones on their twins SECSTAT, SECCTL and SECADDR, each unlocked by its own key register.
//
// Pages are secure or not by the option words 2, 5, 8 and 9 (each a range of pages, start in bits
// 0 to 9 and end in bits 16 to 25; a start above the end marks none) while TrustZone is enabled
// (OBSTAT bit 3, from bit 15 of option word 0); with TrustZone off every page is non-secure. An
// erase or a word programmed on a page of the other security changes nothing and sets the flags
// 0x1C once busy ends. Programming is a word store into either flash alias (0x08000000 or
// 0x0C000000) while one side's PG bit is set (the alias's own side when both are); without PG
// the store faults. Bits only clear; a word that is not erased sets the programming error.
//
// Option words: the registers at 0x40 to 0x67 are writable while CTL's OBWEN is set (opened by
// the key pair at OBKEY); option word 8 takes effect as written, the others when stored (option
// start, CTL bit 14) and reloaded (CTL bit 15, or a reset). Read protection: protection byte 0xAA
// none, 0xCC high, any other low (OBSTAT bits 0 and 1); while protected the debugger cannot read
// the flash, and a reload that lifts it erases the flash first. The e-fuse controller lies at
// window offset 0x800 (efuse_controller.h).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/chip/secure/efuse_controller.h"
#include "sim/chip/secure/qspi_controller.h"
#include "sim/chip/secure/secure_fmc_regs.h"
#include "sim/chip/series_flash.h"

namespace qz::sim {

struct SecureFmcLayout {
    uint32_t flashSize = 256 * 1024;
    uint32_t pageSize = 2048;
    // Without flash (flashless parts): the QSPI controller whose serial flash shows at both
    // flash aliases and at 0.
    std::shared_ptr<QspiController> qspi;
};

struct SecureFmcFaults {
    bool stuckBusy = false;                // BUSY never clears once an operation started
    int32_t refusedPage = -1;              // erasing or programming this page sets the flags 0x1C
    bool optionProgramIgnored = false;     // the option start ends normally but stores nothing
    bool secureRangeWriteIgnored = false;  // writes to option word 8 are dropped
    bool obstatUnreadable = false;         // reads of OBSTAT fault on the bus
};

class SecureFmc : public BusDevice, public SeriesFlash, public std::enable_shared_from_this<SecureFmc> {
public:
    explicit SecureFmc(const SecureFmcLayout& layout);

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    // Both register aliases, both flash aliases (the non-secure one also at 0 with bootAlias).
    void MapOn(MemoryBus& bus, bool bootAlias) override;
    void SetReadOnlyWord(uint32_t offset, uint32_t value) { readOnlyWords_[offset & ~3u] = value; }

    // Direct access for scenarios and test checks.
    std::span<uint8_t> FlashBytes() { return flash_; }
    const SecureFmcLayout& Layout() const { return layout_; }
    SecureFmcFaults& Faults() { return faults_; }
    // The stored option words (what a reload loads), and loading them as a power-on would.
    std::array<uint32_t, 10>& StoredOptions() { return stored_; }
    void LoadOptions();
    uint32_t OptionRegister(uint32_t word) const { return options_[word]; }
    bool TrustZone() const { return (obstat_ & securefmc::kObStatTrustZone) != 0; }
    bool ReadProtected() const { return (obstat_ & securefmc::kObStatProtectMask) != 0; }
    bool PageSecure(uint32_t page) const;
    uint32_t EraseCount() const { return erases_; }
    // The flash's work, or the serial flash's behind the QSPI controller on the flashless part
    // (a page program counts as one programming, a chip erase as a mass erase).
    SeriesFlashWork CountedWork() const override;
    EfuseController& Efuse() { return efuse_; }
    // The flashless part's QSPI controller; null for a part with flash.
    QspiController* Qspi() { return layout_.qspi.get(); }

    // The factory option words: no protection, TrustZone off, no secure range.
    static std::array<uint32_t, 10> FactoryOptions();

    // A store into the flash alias of one security (called by the flash devices).
    BusStatus ProgramFromBus(bool secureAlias, uint32_t offset, uint8_t size, uint32_t value);

private:
    // One of the two operation register sets: non-secure (STAT, CTL, ADDR) or secure.
    struct Side {
        uint32_t stat = 0;
        uint32_t ctl = securefmc::kCtlLk;
        uint32_t addr = 0;
        uint32_t busyReadsLeft = 0;
        uint32_t flagsAtEnd = 0;  // set when busy ends
        bool keyHalfSeen = false;
        bool keyLockout = false;
    };

    uint32_t ReadStat(Side& side);
    void WriteCtl(Side& side, bool secure, uint32_t value);
    void StartErase(Side& side, bool secure);
    void StartOptionProgram();
    void Reload();
    void Busy(Side& side, uint32_t reads, uint32_t flags);
    // The page of a flash address in either alias; false outside the flash.
    bool PageOf(uint32_t address, uint32_t& page) const;
    bool PageAllowed(bool secure, uint32_t page) const;

    SecureFmcLayout layout_;
    SecureFmcFaults faults_;
    std::vector<uint8_t> flash_;
    std::array<uint32_t, 10> stored_;
    std::array<uint32_t, 10> options_{};
    uint32_t obstat_ = 0;
    Side nonSecure_;
    Side secure_;
    bool obKeyHalfSeen_ = false;
    bool obKeyLockout_ = false;
    uint32_t optionBusyReadsLeft_ = 0;
    uint32_t erases_ = 0;
    SeriesFlashWork work_;
    std::map<uint32_t, uint32_t> readOnlyWords_;
    std::map<uint32_t, uint32_t> plainWords_;  // other words kept as written
    EfuseController efuse_;
    std::shared_ptr<BusDevice> nonSecureFlash_;
    std::shared_ptr<BusDevice> secureFlash_;
};

}  // namespace qz::sim
