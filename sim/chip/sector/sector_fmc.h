// The sector flash controller of series 3215 and 3219 and the flash array behind it.
//
// Registers (SectorFmc itself, at 0x40023C00): KEY, OBKEY, STAT, CTL, OBCTL0, OBCTL1. CTL starts
// locked; the KEY pair unlocks it and a wrong key locks it until reset. A locked CTL ignores
// writes. START with SER erases the sector whose number CTL holds (3215: numbers 0-11 are sectors
// 0-11, 12-15 sectors 24-27, 16-27 sectors 12-23; 3219: the number, plus 32 with bit 11); with
// MER the sectors of the first area (3215: 0-11; 3219: 0-31), with MER1 the others. A write into
// flash needs PG (else the bus faults) and a size equal to the program size in CTL (a double-word
// size also takes words); programming only clears bits. Busy time is counted in STAT reads.
//
// Option bytes: OBCTL0 starts locked (bit 0); the OBKEY pair unlocks it. While unlocked OBCTL0
// and OBCTL1 take new values, and the option start (OBCTL0 bit 1) stores both as the option
// words; the registers load from the option words at reset, and only then do read protection
// (OBCTL0 bits 8-15 not 0xAA: debugger reads of flash fault) and write protection take effect.
// Storing 0xAA over a protected state erases the whole flash first. The option words show in
// memory as two 16-byte blocks at 0x1FFFC000 and 0x1FFEC000 (see sim/README.md).
//
// Write protection: a clear WP bit protects its sector (a set bit when DRP, OBCTL0 bit 31, is
// set); 3215: OBCTL0 bits 16-27 sectors 0-11, OBCTL1 bits 16-27 sectors 12-23; 3219: OBCTL0 bits
// 16-27 sectors 0-11, OBCTL1 bits 0-7 sectors 12-19, 16-27 sectors 20-31, 8-15 sectors 32-39.
// The last bit (sector 23, or 39) also guards every sector above it. Erasing or programming a
// protected sector sets WPERR and changes nothing.
//
// Two areas (3215 parts of 1 MB, OBCTL0 bit 30 at reset): sectors 0-7 from the flash base and
// 12-19 from its middle, each area 4 x 16, 64 and 3 x 128 KB; numbers 8-11 erase nothing (OPERR).
//
// OTP (at 0x1FFF7800): programmed with PG like flash, never erased; a write that would set a
// cleared bit again sets the program error and stores nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/chip/series_flash.h"

namespace qz::sim {

enum class SectorSeries : uint8_t { S3215, S3219 };

struct SectorSpan {
    uint32_t start;
    uint32_t size;  // bytes; 0 = no such sector
};

struct SectorFlashLayout {
    SectorSeries series = SectorSeries::S3215;
    uint32_t flashBase = 0x08000000;
    std::vector<SectorSpan> sectors;  // by sector index, contiguous from flashBase
    // The layout in force while the option words select two areas (OBCTL0 bit 30 at the last
    // reset), by sector index; empty for a part without one.
    std::vector<SectorSpan> twoAreaSectors;
    uint32_t otpSize = 0;
};

struct SectorFmcTiming {
    uint32_t programBusyReads = 1;  // STAT reads that show BUSY after a program write
    uint32_t eraseBusyReads = 3;    // ... after a sector or mass erase starts
    uint32_t optionBusyReads = 3;   // ... after the option start
};

struct SectorFmcFaults {
    bool stuckBusy = false;               // BUSY never clears once an operation started
    bool optionStartIgnored = false;      // the option start ends normally but stores nothing
    bool optionBlocksUnreadable = false;  // reads of the option blocks in memory fault on the bus
    bool obctl0Unreadable = false;        // reads of OBCTL0 fault on the bus
};

// What the controller did since it was made: a test's view of how the host erased.
struct SectorFmcWork {
    std::vector<int32_t> erasedSectors;  // in order, one entry per sector erase
    uint64_t massErases = 0;
    uint64_t programWrites = 0;
    uint64_t otpWrites = 0;
};

class SectorFmc : public BusDevice, public SeriesFlash, public std::enable_shared_from_this<SectorFmc> {
public:
    explicit SectorFmc(const SectorFlashLayout& layout, const SectorFmcTiming& timing = {});

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    void MapOn(MemoryBus& bus, bool bootAlias) override;

    // Direct access for scenarios and test checks (not through the bus).
    std::span<uint8_t> FlashBytes() { return flash_; }
    std::span<uint8_t> OtpBytes() { return otp_; }
    const SectorFlashLayout& Layout() const { return layout_; }
    SectorFmcFaults& Faults() { return faults_; }
    const SectorFmcWork& Work() const { return work_; }
    SeriesFlashWork CountedWork() const override {
        return {work_.programWrites, work_.erasedSectors.size(), work_.massErases};
    }
    uint32_t OptionWord0() const { return option0_; }
    uint32_t OptionWord1() const { return option1_; }
    // Replaces the option words and loads them as a power-on would.
    void SetOptionWords(uint32_t obctl0, uint32_t obctl1);
    bool ReadProtected() const { return readProtected_; }
    // The 16 bytes that the option words show at 0x1FFFC000 (block 0) or 0x1FFEC000 (block 1).
    std::vector<uint8_t> OptionBlock(int block) const;
    // The sector index that a CTL value selects, or -1.
    int32_t SectorOfCtl(uint32_t ctl) const;
    // The sectors in force: the two-area layout when the loaded option words select it.
    const std::vector<SectorSpan>& Sectors() const;
    bool SectorProtected(int32_t sector) const;

    // Called by the flash and OTP devices for a write at `offset` inside their area.
    BusStatus ProgramFlashFromBus(uint32_t offset, uint8_t size, uint32_t value);
    BusStatus ProgramOtpFromBus(uint32_t offset, uint8_t size, uint32_t value);

private:
    void StartBusy(uint32_t reads);
    void CompleteOperation();
    uint32_t ReadStat();
    void WriteCtl(uint32_t value);
    void WriteObCtl0(uint32_t value);
    void StartErase();
    void StoreOptions();
    void LoadOptions();
    bool ProgramSizeAccepted(uint8_t size) const;
    // The start of a write into flash or OTP: PG must be set (else the bus faults), a running
    // operation ends first, and a size other than the program size is refused with an error.
    enum class WriteStart { Go, Fault, Refused };
    WriteStart StartProgramWrite(uint8_t size);
    int32_t SectorOfOffset(uint32_t offset) const;
    uint32_t FlashSize() const;

    SectorFlashLayout layout_;
    SectorFmcTiming timing_;
    SectorFmcFaults faults_;
    SectorFmcWork work_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> otp_;
    uint32_t ctl_ = 0;
    uint32_t stat_ = 0;
    uint32_t busyReadsLeft_ = 0;
    bool keyFirstSeen_ = false;
    bool keyLockout_ = false;
    bool obKeyFirstSeen_ = false;
    bool obKeyLockout_ = false;
    uint32_t obctl0_ = 0;  // the registers (lock in bit 0)
    uint32_t obctl1_ = 0;
    uint32_t option0_ = 0;  // the stored option words
    uint32_t option1_ = 0;
    uint32_t loaded0_ = 0;  // the words in force since the last reset
    uint32_t loaded1_ = 0;
    bool readProtected_ = false;
    bool twoArea_ = false;  // the loaded option words select the two-area layout
};

}  // namespace qz::sim
