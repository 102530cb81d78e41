// The second-generation flash controller of the 32305 and 32305L series and the memories behind
// it: main flash, an optional data flash, the OTP block and the 120 option bytes.
//
// Registers (second_gen_fmc_regs.h): CTL locks at reset (LK and the option-byte lock); KEY takes
// 0x45670123 then 0xCDEF89AB and clears LK; OBKEY takes 0x08192A3B then 0x4C5D6E7F while LK is
// clear and clears the option-byte lock. A wrong key locks that lock until reset. A locked CTL
// ignores writes but LK itself. STAT shows BUSY (bit 16) for a set number of its own reads after
// an operation starts, then the end flag; the flags are cleared by writing 1.
//
// Erase: PER with a page number in CTL bits 3..8 (bit 9 selects the data flash) and START erases
// one page; MER and START erase the main flash. A page that does not exist sets the sequence
// error; a page or mass erase that touches a write-protected area sets WPERR and erases nothing.
//
// Programming: with PG set, flash and OTP take double words written as two words, the first at
// an 8-byte boundary; another size sets the size error and faults, a second word without its
// first sets the sequence error. A double word programs when it is erased (or the value is all
// zero), else the programming error; bits only clear. The OTP block is never erased: a write that
// would turn a cleared bit back to 1 is refused with the programming error. A flash write without
// PG faults on the bus.
//
// Option bytes: the words at 0, 8, ..., 48 and 112 load into option registers 0x20 to 0x38 and
// 0x80 at reset and on an option reload (CTL bit 27). With both locks open the option registers
// are writable, and the option start (CTL bit 17) writes them (each word with its complement)
// into the option bytes. What the registers hold is in force: read protection (low byte of
// register 0x20 other than 0xA5: debugger reads of flash fault; lifting it erases the flash
// first) and up to five write-protected areas. The core is not reset by an option reload.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/chip/secondgen/second_gen_control.h"
#include "sim/chip/series_flash.h"

namespace qz::sim {

struct SecondGenLayout {
    uint32_t controllerBase = 0x40022000;
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 64 * 1024;
    uint32_t pageSize = 1024;
    uint32_t dataFlashBase = 0x08800000;
    uint32_t dataFlashSize = 0;  // 0: no data flash
    uint32_t dataFlashPageSize = 512;
    uint32_t otpBase = 0x1FFF7000;
    uint32_t otpSize = 1024;
    // Write-protected areas: units of areas A and D, of B, C and E, and the mask of the A and D
    // unit numbers.
    uint32_t areaUnitAD = 512;
    uint32_t areaUnitBCE = 1024;
    uint32_t areaMaskAD = 0x7F;
};

struct SecondGenTiming {
    uint32_t programBusyReads = 1;  // STAT reads that show BUSY after a double word is programmed
    uint32_t eraseBusyReads = 3;    // ... after a page or mass erase starts
    uint32_t optionBusyReads = 3;   // ... after the option start
};

struct SecondGenFaults {
    bool stuckBusy = false;             // BUSY never clears once an operation started
    uint32_t failProgramWrite = 0;      // n > 0: the n-th double word since reset sets the programming error
    bool optionProgramIgnored = false;  // the option start ends normally but stores nothing
    bool optionRegistersUnreadable = false;  // reads of the option registers fault on the bus
    bool otpUnitsProgramOnce = false;        // an OTP double word takes one programming, all ones included
};

class SecondGenFmc : public BusDevice, public SeriesFlash, public std::enable_shared_from_this<SecondGenFmc> {
public:
    explicit SecondGenFmc(const SecondGenLayout& layout, const SecondGenTiming& timing = {});

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;

    // Maps the registers at layout.controllerBase, the flash (also at 0 with bootAlias), the data
    // flash, the OTP block and the option bytes.
    void MapOn(MemoryBus& bus, bool bootAlias) override;
    // A read-only word inside the register window (the identification words).
    void SetReadOnlyWord(uint32_t offset, uint32_t value) { readOnlyWords_[offset & ~3u] = value; }

    // Direct access for scenarios and test checks.
    std::span<uint8_t> FlashBytes() { return flash_; }
    std::span<uint8_t> DataFlashBytes() { return dataFlash_; }
    std::span<uint8_t> OtpBytes() { return otp_; }
    std::span<uint8_t> OptionBytes() { return options_; }
    const SecondGenLayout& Layout() const { return layout_; }
    SecondGenFaults& Faults() { return faults_; }
    uint64_t OtpWrites() const { return otpWrites_; }  // word writes into the OTP block
    // Replaces the option bytes and loads them as a power-on would.
    void SetOptionBytes(std::span<const uint8_t> bytes);
    bool ReadProtected() const { return readProtected_; }
    bool ReadProtectionInForce() const override { return readProtected_; }
    // 1 when the address lies in a write-protected area now in force.
    bool Protected(uint32_t address) const;

    // The factory option bytes: no read protection, no write-protected area.
    static std::vector<uint8_t> FactoryOptionBytes();

    // Writes into the memories behind the controller (called by their bus devices).
    BusStatus ProgramFromBus(uint32_t address, uint8_t size, uint32_t value);

private:
    struct Area {
        uint32_t start;
        uint32_t end;  // inclusive
    };

    void LoadOptionRegisters();
    void StartBusy(uint32_t reads);
    void WriteCtl(uint32_t value);
    void StartErase();
    void StartOptionProgram();
    bool RangeProtected(uint32_t begin, uint32_t end) const;
    // The bytes and the offset of an address in flash, data flash or OTP (null when in none).
    uint8_t* CellsAt(uint32_t address, bool& otp);

    SecondGenLayout layout_;
    SecondGenTiming timing_;
    SecondGenFaults faults_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> dataFlash_;
    std::vector<uint8_t> otp_;
    std::vector<uint8_t> options_;
    std::map<uint32_t, uint32_t> readOnlyWords_;

    SecondGenControl control_;
    std::array<uint32_t, 8> optionRegs_{};  // 0x20 .. 0x38, then 0x80
    bool readProtected_ = false;
    std::vector<Area> areas_;
    // The first word of a double word being programmed.
    bool firstWordPending_ = false;
    uint32_t firstWordAddress_ = 0;
    uint32_t firstWord_ = 0;
    uint32_t programWrites_ = 0;
    uint64_t otpWrites_ = 0;
    std::vector<bool> otpUnitProgrammed_;  // by double word, for otpUnitsProgramOnce

    std::shared_ptr<BusDevice> flashDevice_;
    std::shared_ptr<BusDevice> dataFlashDevice_;
    std::shared_ptr<BusDevice> otpDevice_;
    std::shared_ptr<BusDevice> optionDevice_;
};

}  // namespace qz::sim
