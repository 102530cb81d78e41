// What the second-generation flash controllers share (the 32305 model in second_gen_fmc.h and the
// 3273 variant in second_gen_3273_fmc.h): the register window with STAT, CTL, the two key
// registers and the read-only identification words; the main flash (also at the boot alias) and
// the OTP block behind it; and programming by double words written as two words, the first at an
// 8-byte boundary.
//
// A variant says, as constructor data, which STAT flags a write of 1 clears, how many STAT reads
// an operation stays busy and which flags a misplaced or lone word sets; and, as overrides, its
// option registers, its erase, what the debugger may not read and when a double word is refused.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/chip/secondgen/second_gen_control.h"
#include "sim/chip/series_flash.h"

namespace qz::sim {

class SecondGenFmcBase : public BusDevice,
                         public SeriesFlash,
                         public std::enable_shared_from_this<SecondGenFmcBase> {
public:
    // Where the registers and the two memories every variant has lie.
    struct Frame {
        uint32_t controllerBase;
        uint32_t flashBase;
        uint32_t flashSize;
        uint32_t otpBase;
        uint32_t otpSize;
    };
    struct Rules {
        uint32_t statClearable;     // STAT flags a write of 1 clears
        uint32_t programBusyReads;  // STAT reads that show BUSY after a double word is programmed
        uint32_t eraseBusyReads;    // ... after a page or mass erase starts
        uint32_t optionBusyReads;   // ... after the option start
        uint32_t misplacedWordErr;  // a second word without its first
        // A first word dropped by a new first word or by leaving program mode; 0: it stays pending.
        uint32_t loneWordErr;
    };

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    // Maps the registers at the controller base, the flash (also at 0 with bootAlias), the OTP
    // block and what the variant adds.
    void MapOn(MemoryBus& bus, bool bootAlias) override;
    // A read-only word inside the register window (the identification words).
    void SetReadOnlyWord(uint32_t offset, uint32_t value) { readOnlyWords_[offset & ~3u] = value; }

    std::span<uint8_t> FlashBytes() { return flash_; }
    std::span<uint8_t> OtpBytes() { return otp_; }
    uint64_t OtpWrites() const { return otpWrites_; }  // word writes into the OTP block
    SeriesFlashWork CountedWork() const override { return work_; }

    // Writes into the memories behind the controller (called by their bus devices).
    BusStatus ProgramFromBus(uint32_t address, uint8_t size, uint32_t value);
    // Debugger reads of the address fault.
    virtual bool DebuggerReadFaults(uint32_t address) const = 0;

protected:
    SecondGenFmcBase(const Frame& frame, const Rules& rules);

    // A memory behind the controller: reads for everyone but what DebuggerReadFaults hides,
    // writes through ProgramFromBus when writable; code runs from it when holdsCode.
    std::shared_ptr<BusDevice> MakeMemory(std::function<std::span<uint8_t>()> bytes, uint32_t base,
                                          bool holdsCode, bool writable);

    virtual bool StuckBusy() const = 0;
    // Loads the option registers from the stored options, as at reset and on an option reload.
    virtual void LoadOptionRegisters() = 0;
    // Reads an option register (nullopt: no option register at that offset).
    virtual std::optional<BusStatus> ReadOptionRegister(uint32_t wordOffset, uint32_t& word) = 0;
    virtual void WriteOptionRegister(uint32_t offset, uint32_t value) = 0;
    // START: erases what CTL asks or sets the flags that refuse it; false when CTL asks for no
    // erase (START then does nothing).
    virtual bool Erase() = 0;
    // The option start: stores the option registers (lifting read protection erases first).
    virtual void StoreOptions() = 0;
    virtual void MapMoreOn(MemoryBus&) {}
    // The bytes at an address in a memory that takes double words (null when in none).
    virtual uint8_t* CellsAt(uint32_t address, bool& otp);
    // The STAT error that refuses a double word, 0 when it programs.
    virtual uint32_t ProgramError(uint32_t address, bool otp, uint64_t current, uint64_t wanted) = 0;

    void StartBusy(uint32_t reads);

    Frame frame_;
    Rules rules_;
    SecondGenControl control_;
    std::vector<uint8_t> flash_;
    std::vector<uint8_t> otp_;
    uint32_t programWrites_ = 0;  // double words since reset
    SeriesFlashWork work_;        // since the controller was made

private:
    void WriteCtl(uint32_t value);
    void DropLoneWord();

    std::map<uint32_t, uint32_t> readOnlyWords_;
    // The first word of a double word being programmed.
    bool firstWordPending_ = false;
    uint32_t firstWordAddress_ = 0;
    uint32_t firstWord_ = 0;
    uint64_t otpWrites_ = 0;
    std::shared_ptr<BusDevice> flashDevice_;
    std::shared_ptr<BusDevice> otpDevice_;
};

}  // namespace qz::sim
