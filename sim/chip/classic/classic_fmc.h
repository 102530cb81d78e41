// The classic two-bank flash controller and the flash array behind it.
//
// The controller is one bus device (its registers); the flash array is another (FlashDevice()),
// readable by everyone and written only through the controller: a write needs PG set in the
// bank's CTL (else the bus faults) and is a half-word or a word (a byte write faults and sets
// PGERR). Programming only clears bits: a unit that is not erased is refused with PGERR unless
// the value is zero. A wrong unlock key locks the bank until reset. Busy time is counted in
// status reads: after an operation starts, BUSY reads set for the configured number of STAT
// reads of that bank, then ENDF is set.
//
// Option bytes (OptionDevice()) are readable by everyone, also under read protection. They are
// rewritten through bank 0 once the option-byte key pair set OBWEN: OBER + START erases them, and
// with OBPG a half-word write programs a value byte (the controller writes its complement). What
// they hold takes effect at the next reset: OBSTAT, the WP register (bit clear = region
// write-protected, enforced by program and erase) and read protection (debugger reads of flash
// fault; erasing the option bytes while it is in force mass-erases the flash first).
//
// The OTP block (OtpDevice(), when the layout has one) is readable by everyone and programmed with
// PG of its bank (layout.otpBank) like flash, but no erase reaches it: a write may only clear bits, so a
// write that asks for a 1 where a bit is already cleared is refused with PGERR and stores nothing; writing a
// unit's own value again changes nothing and succeeds.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "sim/bus/memory_bus.h"

namespace qz::sim {

// Series whose controller differs from the classic one in its registers and option bytes
// (sim/chip/classic/series_fmc.h).
enum class ClassicFmcSeries : uint8_t { Classic, Series32201, Series3255 };

struct ClassicFlashLayout {
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 64 * 1024;
    uint32_t bank0PageSize = 1024;
    uint32_t bank1Start = 0x08080000;  // bank 1 holds the addresses from here on
    uint32_t bank1PageSize = 4096;
    uint32_t wpRegionSize = 4096;  // WP bits 0-30 each guard one region; bit 31 guards the rest
    // A one-time-programmable block in the information area (size 0: none). It is programmed like
    // flash through bank 0 and never erased.
    uint32_t otpBase = 0x1FFF7000;
    uint32_t otpSize = 0;
    uint32_t optionBytesSize = 16;  // bytes at the option-byte base
    ClassicFmcSeries series = ClassicFmcSeries::Classic;
    uint8_t otpBank = 0;  // the bank whose PG programs the OTP block
    // Series variations. Option bytes that also take word writes (two value/complement pairs).
    bool optionWordWrites = false;
    // The bank-swap bit (bit 7 of option byte 2, at reset) picks the registers: set, each bank's
    // registers serve their own addresses; clear, the bank-1 registers serve the addresses below
    // bank1Start and the bank-0 registers those from it.
    bool swapBitPicksRegisters = false;
};

struct ClassicFmcTiming {
    uint32_t programBusyReads = 1;  // STAT reads that show BUSY after a program write
    uint32_t eraseBusyReads = 3;    // ... after a page or mass erase starts
};

// Fault injection for tests and scenarios.
struct ClassicFmcFaults {
    bool stuckBusy = false;         // BUSY never clears once an operation started
    uint32_t failProgramWrite = 0;  // n > 0: the n-th program write since reset sets PGERR
    bool failEveryProgram = false;  // every program write sets PGERR
    // Address -> true when its page is write-protected (program and erase set WPERR), on top of
    // the WP register.
    std::function<bool(uint32_t address)> writeProtected;
    uint32_t pageWillNotErase = 0;           // an address whose page keeps its bytes on erase (0: none)
    bool optionProgramIgnored = false;       // option half-word writes end normally but store nothing
    bool optionWriteEnableNeverSet = false;  // the option-byte key pair never sets OBWEN
    bool optionProgramFails = false;         // option writes set PGERR and store nothing
    bool endFlagNeverSet = false;            // operations end (BUSY clears) without setting ENDF
    // Worn cells at [cellsWillNotProgramAt, + cellsWillNotProgramSize) (size 0: none): a program
    // write ends normally, without an error flag, and these bytes keep their value.
    uint32_t cellsWillNotProgramAt = 0;
    uint32_t cellsWillNotProgramSize = 0;
    // 32201 series: the first 8-byte option unit after an option erase is refused on the bus
    // (nothing stored, until option programming is left and entered again) or stays busy (stored,
    // but BUSY does not clear until the next write).
    enum class OptionUnitFault : uint8_t { None, Refused, StaysBusy };
    OptionUnitFault firstOptionUnitAfterErase = OptionUnitFault::None;
    bool optionWordStartError = false;  // 32201: the option word's start ends with PGERR (word kept)
};

// Flash operations the controller started since it was made (resets do not clear them): what a
// timing model charges busy time for.
struct ClassicFmcWork {
    uint64_t programWrites = 0;  // half-word or word program writes into the array
    uint64_t pageErases = 0;
    uint64_t massErases = 0;  // one per bank erased whole
    uint64_t otpWrites = 0;   // program writes into the OTP block
};

class ClassicFmc : public BusDevice {
public:
    explicit ClassicFmc(const ClassicFlashLayout& layout, const ClassicFmcTiming& timing = {});

    // Controller registers: map at the controller base with classicfmc::kRegisterSpan.
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    bool Models(uint32_t wordOffset) const override;

    // The flash array as a bus device: map it at layout.flashBase (and at a boot alias) with
    // layout.flashSize.
    std::shared_ptr<BusDevice> FlashDevice() { return flashDevice_; }
    // The option bytes: map at classicfmc::kOptionBytesBase with layout.optionBytesSize.
    std::shared_ptr<BusDevice> OptionDevice() { return optionDevice_; }
    // The OTP block: map at layout.otpBase with layout.otpSize (when not 0).
    std::shared_ptr<BusDevice> OtpDevice() { return otpDevice_; }

    // Direct access for scenario loading and test checks (not through the bus).
    std::span<uint8_t> FlashBytes() { return flash_; }
    const ClassicFlashLayout& Layout() const { return layout_; }
    ClassicFmcFaults& Faults() { return faults_; }
    const ClassicFmcWork& Work() const { return work_; }
    std::span<uint8_t> OptionBytes() { return options_; }
    std::span<uint8_t> OtpBytes() { return otp_; }
    // Replaces the option bytes (layout.optionBytesSize) and loads them as a power-on would.
    void SetOptionBytes(std::span<const uint8_t> bytes);
    bool ReadProtected() const { return readProtected_; }
    // Read protection in force from option registers of a series' own (in place of the option
    // bytes), until the next reset loads the option bytes again.
    void SetReadProtected(bool inForce) { readProtected_ = inForce; }

    // A read-only word inside the controller's window (the identification words some series
    // keep there, e.g. at +0x100 and +0x104).
    void SetReadOnlyWord(uint32_t offset, uint32_t value) { readOnlyWords_[offset & ~3u] = value; }

    // Told of every erase of the flash array as it happens (page, bank, or the whole flash when
    // read protection is lifted): its first address and the address after it.
    using EraseObserver = std::function<void(uint32_t begin, uint32_t end)>;
    void OnFlashErase(EraseObserver observer) { eraseObserver_ = std::move(observer); }

    // Called by the flash device for a write into flash at `address` (absolute).
    BusStatus ProgramFromBus(uint32_t address, uint8_t size, uint32_t value);
    // Called by the option device for a write at `offset` inside the option bytes.
    virtual BusStatus ProgramOptionFromBus(uint32_t offset, uint8_t size, uint32_t value);
    // Called by the OTP device for a write at `offset` inside the OTP block.
    BusStatus ProgramOtpFromBus(uint32_t offset, uint8_t size, uint32_t value);

protected:
    struct Bank {
        uint32_t ctl = 0;
        uint32_t stat = 0;
        uint32_t addr = 0;
        uint32_t busyReadsLeft = 0;
        bool firstKeySeen = false;
        bool keyLockout = false;  // a wrong key locks the bank until reset
    };

    int BankOf(uint32_t address) const { return address >= layout_.bank1Start ? 1 : 0; }
    // The bank whose registers serve the address (the swap bit may cross them over).
    int RegisterBankOf(uint32_t address) const { return BankOf(address) ^ (registersSwapped_ ? 1 : 0); }
    void StartBusy(Bank& bank, uint32_t reads);
    // The common start of a write into flash, option bytes or OTP: the bank's mode bit must be set
    // (else the bus faults), a running operation ends first, and a write of a size the area does
    // not take sets PGERR and faults. Ok when the write may go on.
    BusStatus StartProgramWrite(Bank& bank, uint32_t modeBit, bool sizeAccepted);
    void CompleteOperation(Bank& bank);
    uint32_t ReadStat(Bank& bank);
    void WriteKey(Bank& bank, uint32_t value);
    void WriteOptionKey(uint32_t value);
    // Loads what the option bytes hold into the controller's state (at reset).
    virtual void LoadOptionBytes();
    void WriteCtl(int bankIndex, uint32_t value);
    void StartErase(int bankIndex);
    bool Protected(uint32_t address) const;
    bool WillNotProgram(uint32_t address) const {
        return address >= faults_.cellsWillNotProgramAt &&
               address - faults_.cellsWillNotProgramAt < faults_.cellsWillNotProgramSize;
    }
    void EraseRange(uint32_t begin, uint32_t end);

    ClassicFlashLayout layout_;
    ClassicFmcTiming timing_;
    ClassicFmcFaults faults_;
    std::vector<uint8_t> flash_;
    Bank banks_[2];
    uint32_t programWrites_ = 0;
    ClassicFmcWork work_;
    std::shared_ptr<BusDevice> flashDevice_;
    std::shared_ptr<BusDevice> optionDevice_;
    std::shared_ptr<BusDevice> otpDevice_;
    std::vector<uint8_t> otp_;
    std::map<uint32_t, uint32_t> readOnlyWords_;
    EraseObserver eraseObserver_;
    std::vector<uint8_t> options_;
    // Loaded from the option bytes at reset.
    uint32_t obStat_ = 0;
    uint32_t wp_ = 0xFFFFFFFF;
    bool readProtected_ = false;
    bool registersSwapped_ = false;
    bool obFirstKeySeen_ = false;
    bool obKeyLockout_ = false;
    // Series variations: the bank whose CTL holds OBWEN, OBER and OBPG and whose STAT reports
    // option-byte work, and further CTL bits the series keeps.
    int optionBank_ = 0;
    bool firstOptionUnitPending_ = false;  // an option erase ran; the first unit after it is not written yet
    uint32_t seriesCtlBits_ = 0;
};

}  // namespace qz::sim
