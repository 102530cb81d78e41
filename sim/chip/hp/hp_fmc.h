// The flash controller of the high-performance series (3271) and the memories behind it.
//
// Registers (hp_fmc_regs.h), offsets from 0x52002004: CTL locks at reset (LK, bit 0) and opens
// with the key pair; OBCTL's option lock (bit 0) opens with the option key pair. STAT shows BUSY
// for a set number of its own reads after an operation starts, then the end flag; the flags in
// 0x47870000 are cleared by writing 1.
//
// Erase: the sector-erase bit and START erase the page holding ADDR; the mass-erase bit and START
// erase the whole flash. A page in a write-protected region, or a mass erase while any region is
// protected, sets WPERR and erases nothing.
//
// Programming: with PG set, flash takes word writes that gather into 32-byte flash words; a
// flash word is programmed once its eight words are in. A flash word takes one programming after
// its erase: one that is not all 0xFF sets the programming error and keeps its contents (this
// model does not tell an erased word from one programmed with all 0xFF). A word in a
// write-protected region sets WPERR. A flash write without PG faults on the bus.
//
// Options: the option word (+0x1C), the DCRP and SCR set-up words, the write-protection word and
// the further option words take writes while the option lock is open. The option start (OBCTL
// bit 1) puts them in force: the option word's bits 8 to 15 become the read protection shown in
// the option status (+0x18), a set-up word with 0x10002 set removes its area, the
// write-protection word (bit i clear: region i protected) becomes the one in force. Lifting read
// protection erases the flash first. Read protection other than 0xAA makes debugger reads of
// flash fault. Everything put in force stays over resets.
//
// The identification words sit at 0x52002100 and 0x52002104 in the controller's window.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "sim/bus/memory_bus.h"
#include "sim/chip/series_flash.h"

namespace qz::sim {

struct HpFlashLayout {
    uint32_t flashBase = 0x08000000;
    uint32_t flashSize = 1024 * 1024;
    uint32_t pageSize = 8192;
};

struct HpFmcTiming {
    uint32_t programBusyReads = 1;
    uint32_t eraseBusyReads = 3;
    uint32_t optionBusyReads = 3;
};

struct HpFmcFaults {
    bool stuckBusy = false;             // BUSY never clears once an operation started
    bool wpErrorAlways = false;         // every erase and programming ends with WPERR
    bool optionProgramIgnored = false;  // the option start ends normally but changes nothing
};

class HpFmc : public BusDevice, public SeriesFlash, public std::enable_shared_from_this<HpFmc> {
public:
    explicit HpFmc(const HpFlashLayout& layout, const HpFmcTiming& timing = {});

    // Offsets from the window base 0x52002000.
    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;
    void Reset() override;
    void MapOn(MemoryBus& bus, bool bootAlias) override;
    SeriesFlashWork CountedWork() const override { return work_; }

    void SetIdWords(uint32_t first, uint32_t second) { idWords_ = {first, second}; }

    // Direct access for scenarios and test checks.
    std::span<uint8_t> FlashBytes() { return flash_; }
    const HpFlashLayout& Layout() const { return layout_; }
    HpFmcFaults& Faults() { return faults_; }
    uint8_t ReadProtection() const { return static_cast<uint8_t>(optionStatus_ >> 8); }
    bool ReadProtected() const { return ReadProtection() != 0xAA; }
    uint32_t Register(uint32_t controllerOffset) const;
    // Power-on state of the protections: the option word, the DCRP and SCR areas and the
    // write-protection word in force.
    void SetProtections(uint32_t optionWord, uint32_t dcrpArea, uint32_t scrArea, uint32_t writeProtect);
    // 1 when the address lies in a write-protected region in force.
    bool Protected(uint32_t address) const;

    // A write into the flash (from its bus device).
    BusStatus ProgramFromBus(uint32_t address, uint8_t size, uint32_t value);

private:
    void StartBusy(uint32_t reads);
    void CompleteOperation();
    uint32_t ReadStat();
    void WriteCtl(uint32_t value);
    void StartErase();
    void StartOptionProgram();
    void ProgramFlashWord();
    bool AnyRegionProtected() const;

    HpFlashLayout layout_;
    HpFmcTiming timing_;
    HpFmcFaults faults_;
    std::vector<uint8_t> flash_;
    std::array<uint32_t, 2> idWords_{};

    uint32_t ctl_ = 0;
    uint32_t stat_ = 0;
    SeriesFlashWork work_;
    uint32_t addr_ = 0;
    uint32_t obctl_ = 0;
    uint32_t busyReadsLeft_ = 0;
    bool keyHalfSeen_ = false;
    bool keyLockout_ = false;
    bool optionKeyHalfSeen_ = false;
    bool optionKeyLockout_ = false;

    // In force (kept over resets).
    uint32_t optionStatus_;
    uint32_t dcrpArea_;
    uint32_t scrArea_;
    uint32_t writeProtectInForce_ = 0xFFFFFFFF;
    // Written, put in force by the option start (kept over resets too).
    uint32_t optionWord_;
    uint32_t dcrpSetup_ = 0;
    uint32_t scrSetup_ = 0;
    uint32_t writeProtect_ = 0xFFFFFFFF;
    std::map<uint32_t, uint32_t> plainOptionWords_;

    // The flash word being gathered: its address, its bytes and which of its words are in.
    uint32_t gatherAddress_ = 0;
    std::array<uint8_t, 32> gathered_{};
    uint32_t gatheredWords_ = 0;  // bit per word

    std::shared_ptr<BusDevice> flashDevice_;
};

// The OTP controller at 0x40022800 inside a block whose other registers read as zero and ignore
// writes. Its 48-byte OTP (offsets 16 to 31 do not exist; erased words read 0) is reached by
// address codes: offsets 0 to 7 as (offset / 4) x 32, 8 to 15 as offset + 56, 32 to 47 as
// offset + 224; address bits 10 and up give the byte count. A start after a data word was
// written writes the data word of the addressed offset into the OTP word, once (a written word
// keeps its value); any other start copies the byte count of the OTP into the data words, which
// show the OTP values from power-on. Either sets its flag (written,
// read done) after a few flag reads; the flags are cleared by writing 1. Both need the access
// enable (control bit 1).
struct HpOtpFaults {
    bool neverDone = false;  // the flags never set
};

class HpOtpController : public BusDevice {
public:
    HpOtpController();

    BusStatus Read(uint32_t offset, uint8_t size, uint32_t& value, BusMaster master) override;
    BusStatus Write(uint32_t offset, uint8_t size, uint32_t value, BusMaster master) override;

    std::span<uint8_t> OtpBytes() { return otp_; }
    // Marks the words that are not 0 as written (after a test sets the bytes).
    void NoteWrittenWords();
    HpOtpFaults& Faults() { return faults_; }
    uint32_t Writes() const { return writes_; }

private:
    void Start();

    std::vector<uint8_t> otp_;
    std::vector<bool> written_;
    std::vector<uint8_t> data_;
    uint32_t ctl_ = 0;
    uint32_t addr_ = 0;
    uint32_t flags_ = 0;
    uint32_t pendingFlag_ = 0;
    bool dataWritten_ = false;  // a data word was written since the last start: the next one writes
    uint32_t flagReadsLeft_ = 0;
    uint32_t writes_ = 0;
    HpOtpFaults faults_;
};

}  // namespace qz::sim
