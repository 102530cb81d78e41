// The sector flash controller of series 3215 and 3219 driven over the probe: unlock, mass,
// sector and range erase, direct programming and the OTP write.
#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "platform/sleep.h"
#include "targets/fmc_steps.h"
#include "targets/otp_block_write.h"
#include "targets/sector/sector_fmc_regs.h"
#include "targets/sector/sector_series.h"

using namespace qz::targets;
using namespace qz::targets::sectorfmc;
using fmcsteps::PollResult;
using fmcsteps::ReadBudget;

namespace {

// Erases look an address up in the active sector table, turn the table index into the controller's
// number bits, and run one sequence: unlock, clear old errors, set the mode bit, start, poll, take
// the mode bit back. Programming pads or gathers 32-bit words and hands them to one shared run
// that checks the errors. The table must be filled before an address is looked up, because an
// empty one matches nothing. Waiting is bounded by a budget of status reads, not by time, so the
// real limit depends on the probe's speed.
constexpr int32_t kSectorEraseReads3215 = 1000;
constexpr int32_t kSectorEraseReads3219 = 101;
constexpr int32_t kOtpBusyReads = 1000;
constexpr uint32_t kOtpUnitBytes = 4;  // written with the 32-bit program size
constexpr uint32_t kRangeEndSleepMs = 20;

// Writes STAT back with `flags` set, which clears those flags (they are write-1-to-clear).
void ClearStatFlags(TargetBus& bus, uint32_t statAddress, uint32_t flags) {
    bus.SetBits(statAddress, flags);
}

// Waits for the controller to be idle, then clears the error flags left by earlier work.
bool ReadyToProgram(TargetBus& bus, uint32_t fmc, ReadBudget& budget) {
    uint32_t stat = 0;
    if (!fmcsteps::WaitIdle(bus, kSectorMap, fmc, budget, stat)) {
        return false;
    }
    // Clearing comes after the wait so that an error raised by the operation still running is
    // dropped too and is not blamed on the coming run.
    ClearStatFlags(bus, fmc + kSectorStat, kSectorStatErrors);
    return true;
}

// A programming run with the 32-bit program size: `feed` writes the words; the flags were
// cleared by the caller.
bool Program32(TargetBus& bus, uint32_t fmc, ReadBudget& budget, std::function<bool()> feed) {
    fmcsteps::Operation program{fmc + kSectorStat, fmc + kSectorCtl, 0, kSectorCtlProgram32, 0,
                                kSectorStatBusy,   kSectorStatErrors};
    program.feed = std::move(feed);
    uint32_t stat = 0;
    // A protected sector (WPERR) or a refused word is a failure, not a silent skip.
    return fmcsteps::RunOperation(bus, program, budget, stat) == fmcsteps::OpResult::Done;
}

}  // namespace

// Returns the index of the first table entry that holds the address, or -1. The index is the
// sector number the erases use, so holes in the table keep their place.
int32_t QZ32MCU_3215::FindSectorIndex(uint32_t address) const {
    // With FlashKB at 0 the size is unknown and no upper limit applies. Otherwise the limit is the
    // last flash byte, computed in 64 bits so that the sum can't wrap.
    const uint64_t flashEnd = FlashKB != 0 ? uint64_t(FlashBase) + uint64_t(FlashKB) * 1024 - 1 : UINT32_MAX;
    for (size_t i = 0; i < activeTable_.size(); ++i) {
        const SectorEntry& entry = activeTable_[i];
        // A size of 0 marks a hole; without that test an entry of all zeros would match address 0.
        // A sector reaching past the flash end is refused whole, even for an address in its lower
        // part.
        if (entry.SizeKB != 0 && entry.Start <= address && address <= entry.End && entry.End <= flashEnd) {
            return int32_t(i);
        }
    }
    return -1;
}

// Maps a table index to the number field of CTL, which is not always the index itself.
uint32_t QZ32MCU_3215::SectorSelectBits(int32_t sector) const {
    uint32_t number = uint32_t(sector);
    uint32_t flags = 0;
    if (secondAreaNumbering_) {
        if (sector >= 32) {
            // Sector 33 becomes number 1 with the second-area flag: 1 << 3 is 0x08, and with bit
            // 11 the result is 0x808.
            number = uint32_t(sector - 32);
            flags = kSectorCtlSecondArea;
        }
    } else if (sector >= 24) {
        // Sectors from 24 take numbers from 12, so sector 24 gives 0x60.
        number = uint32_t(sector - 12);
    } else if (sector >= 12) {
        // Sectors 12 to 23 take numbers 16 to 27, so sector 12 gives 0x80. The gap at 12 to 15 is
        // used by sectors 24 to 27.
        number = uint32_t(sector + 4);
    }
    return ((number << kSectorCtlNumberShift) & kSectorCtlNumberMask) | flags;
}

// Lists each sector the range touches, in rising order. Sectors are erased whole, so data beside
// the range in the first and last one goes too. An empty list means either a zero length or a bad
// range; callers tell them apart by the length.
std::vector<int32_t> QZ32MCU_3215::SectorsOfRange(uint32_t address, uint32_t length) const {
    std::vector<int32_t> sectors;
    if (length == 0 || uint64_t(address) + length - 1 > UINT32_MAX) {
        return sectors;
    }
    const int32_t first = FindSectorIndex(address);
    const int32_t last = FindSectorIndex(address + length - 1);
    // Both ends must lie in known sectors; a range that runs past the flash is refused, not
    // shortened.
    if (first < 0 || last < first) {
        return sectors;
    }
    for (int32_t s = first; s <= last; ++s) {
        if (activeTable_[size_t(s)].SizeKB != 0) {
            sectors.push_back(s);
        }
    }
    return sectors;
}

int32_t QZ32MCU_3215::UnlockFlash() {
    // One key pair at most.
    const fmcsteps::KeyUnlock unlock{ActiveFMCBase + kSectorCtl,
                                     kSectorCtlLk,
                                     false,
                                     ActiveFMCBase + kSectorKey,
                                     fmcsteps::kFlashKeys,
                                     2,
                                     1};
    return fmcsteps::OpenWithKeys(Bus(), unlock) ? 1 : 0;
}

// Needs an unlocked controller, SER set and old error flags cleared by the caller, who also clears
// SER afterwards.
bool QZ32MCU_3215::EraseOneSector(int32_t sector, int32_t busyReads) {
    TargetBus& bus = Bus();
    const uint32_t ctl = ActiveFMCBase + kSectorCtl;
    const uint32_t statAddress = ActiveFMCBase + kSectorStat;
    // Only the selection fields are replaced, which keeps SER. The start bit goes in a second
    // write, once the sector is selected.
    if (!bus.ModifyWord(ctl, kSectorCtlNumberMask | kSectorCtlSecondArea, SectorSelectBits(sector)) ||
        !bus.SetBits(ctl, kSectorCtlStart)) {
        return false;
    }
    uint32_t stat = 0;
    // A protected sector is reported right after the start, so this read ends the attempt without
    // polling.
    if (!bus.ReadWord(statAddress, stat) || (stat & kSectorStatWpErr)) {
        return false;
    }
    ReadBudget budget{busyReads};
    // An error the controller reports at the end of the erase counts as well.
    return fmcsteps::WaitIdle(bus, kSectorMap, ActiveFMCBase, budget, stat) &&
           (stat & kSectorStatErrors) == 0;
}

int32_t QZ32MCU_3215::EraseChip() {
    StartProgress(1);
    TargetBus& bus = Bus();
    const uint32_t fmc = ActiveFMCBase;
    ClearStatFlags(bus, fmc + kSectorStat, kSectorStatErrors);
    // One budget serves both waits, the one before the erase and the one for the erase itself.
    ReadBudget budget{ErasePollLimit};
    uint32_t stat = 0;
    if (!fmcsteps::WaitIdle(bus, kSectorMap, fmc, budget, stat) || !UnlockFlash()) {
        return 0;
    }
    bool erased = bus.SetBits(fmc + kSectorCtl, kSectorCtlBothMassErase) &&
                  bus.SetBits(fmc + kSectorCtl, kSectorCtlStart);
    erased = erased && bus.ReadWord(fmc + kSectorStat, stat) && (stat & kSectorStatWpErr) == 0;
    erased =
        erased && fmcsteps::WaitIdle(bus, kSectorMap, fmc, budget, stat) && (stat & kSectorStatErrors) == 0;
    // The mass-erase bits are taken back and the controller locked on every way out.
    bus.ClearBits(fmc + kSectorCtl, kSectorCtlBothMassErase);
    bus.SetBits(fmc + kSectorCtl, kSectorCtlLk);
    if (!erased) {
        return 0;
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_3215::ErasePageAt(uint32_t address) {
    const int32_t sector = FindSectorIndex(address);
    if (sector < 0 || !UnlockFlash()) {
        return 0;  // an address outside the flash erases nothing
    }
    const uint32_t ctl = ActiveFMCBase + kSectorCtl;
    // Flags left by an earlier operation must not decide this one.
    ClearStatFlags(Bus(), ActiveFMCBase + kSectorStat, kSectorStatErrors);
    const bool erased = Bus().SetBits(ctl, kSectorCtlSer) && EraseOneSector(sector, kSectorEraseReads3215);
    // SER is cleared after a failure as well, so a later start can't run as a sector erase. The
    // number bits may stay, since the next erase replaces them.
    Bus().ClearBits(ctl, kSectorCtlSer);
    return erased ? 1 : 0;
}

int32_t QZ32MCU_3215::EraseRange(uint32_t address, uint32_t length) {
    const std::vector<int32_t> sectors = SectorsOfRange(address, length);
    if (sectors.empty()) {
        StartProgress(0);
        return length == 0 ? 1 : 0;  // nothing to erase, or a range outside the flash
    }
    StartProgress(int64_t(sectors.back()) - sectors.front() + 1);
    if (!UnlockFlash()) {
        return 0;
    }
    const uint32_t ctl = ActiveFMCBase + kSectorCtl;
    ClearStatFlags(Bus(), ActiveFMCBase + kSectorStat, kSectorStatErrors);
    bool erased = Bus().SetBits(ctl, kSectorCtlSer);
    for (size_t i = 0; erased && i < sectors.size(); ++i) {
        // Each sector gets a fresh read budget. The first failure ends the loop, and sectors
        // before it stay erased.
        erased = EraseOneSector(sectors[i], kSectorEraseReads3215);
        if (erased) {
            AddProgress(1);
        }
    }
    qz::platform::SleepMs(kRangeEndSleepMs);
    Bus().ClearBits(ctl, kSectorCtlSer);
    if (!erased) {
        return 0;
    }
    FinishProgress();
    return 1;
}

// Programs without erasing first, so the target must already be erased where bits have to go from
// 0 to 1.
int32_t QZ32MCU_3215::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if (!UnlockFlash()) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    // The end is exclusive and may equal 2^32, which lets the last byte of the address space be
    // written.
    if (data == nullptr || uint64_t(address) + length > 0x100000000ull) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t fmc = ActiveFMCBase;
    ReadBudget budget{ErasePollLimit};
    if (!ReadyToProgram(bus, fmc, budget)) {
        return 0;
    }
    // The controller programs whole words (32-bit size): a head or tail that is not a whole word
    // is filled with 0xFF, which leaves those bytes as they are.
    const uint32_t head = address % 4;
    const uint32_t start = address - head;
    // Example: an address 2 past a word boundary with length 5 gives head 2 and (2 + 5 + 3) / 4 *
    // 4 = 8 bytes. Data fills bytes 2 to 6; bytes 0, 1 and 7 stay 0xFF.
    const uint64_t padded = (uint64_t(head) + length + 3) / 4 * 4;
    if (uint64_t(start) + padded > 0x100000000ull) {
        return 0;
    }
    std::vector<uint8_t> words(size_t(padded), 0xFF);
    std::copy(data, data + length, words.begin() + head);
    return Program32(bus, fmc, budget,
                     [&] { return static_cast<bool>(bus.WriteBlock(start, words.data(), uint32_t(padded))); })
               ? 1
               : 0;
}

int32_t QZ32MCU_3215::WriteOneTPBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t fmc = ActiveFMCBase;
    // The callback receives the offsets to write, and each one indexes both the OTP area and
    // OneTPBuffer. A new budget starts with each call.
    return WriteOtpChanges(*this, kOtpUnitBytes, [&](std::span<const uint32_t> offsets) {
        ReadBudget budget{kOtpBusyReads};
        return ReadyToProgram(bus, fmc, budget) && Program32(bus, fmc, budget, [&] {
                   // Stops at the first word that fails to write, which makes the whole run fail.
                   return std::all_of(offsets.begin(), offsets.end(), [&](uint32_t offset) {
                       return bus.WriteBlock(OneTPBase + offset, OneTPBuffer.data() + offset, kOtpUnitBytes);
                   });
               });
    });
}

// Unlike the 3215 version, it waits for an idle controller before it looks up the sector or
// unlocks.
int32_t QZ32MCU_3219::ErasePageAt(uint32_t address) {
    TargetBus& bus = Bus();
    const uint32_t statAddress = ActiveFMCBase + kSectorStat;
    ClearStatFlags(bus, statAddress, kSectorStatWpErr);
    ReadBudget budget{kSectorEraseReads3219};
    uint32_t stat = 0;
    if (!fmcsteps::WaitIdle(bus, kSectorMap, ActiveFMCBase, budget, stat)) {
        return 0;
    }
    const int32_t sector = FindSectorIndex(address);
    if (sector < 0 || !UnlockFlash()) {
        return 0;
    }
    const uint32_t ctl = ActiveFMCBase + kSectorCtl;
    ClearStatFlags(bus, statAddress, kSectorStatErrors);
    const bool erased = bus.SetBits(ctl, kSectorCtlSer) && EraseOneSector(sector, kSectorEraseReads3219);
    // Clears SER, the number and the second-area flag together (0x8FA), so no sector stays
    // selected.
    bus.ClearBits(ctl, kSectorCtlEraseSelection);
    return erased ? 1 : 0;
}

int32_t QZ32MCU_3219::EraseRange(uint32_t address, uint32_t length) {
    const std::vector<int32_t> sectors = SectorsOfRange(address, length);
    if (sectors.empty()) {
        StartProgress(0);
        return length == 0 ? 1 : 0;
    }
    StartProgress(int64_t(sectors.back()) - sectors.front() + 1);
    TargetBus& bus = Bus();
    const uint32_t statAddress = ActiveFMCBase + kSectorStat;
    ClearStatFlags(bus, statAddress, kSectorStatAllFlags);
    // This budget covers only the wait before unlocking; EraseOneSector makes its own for each
    // sector.
    ReadBudget budget{kSectorEraseReads3219};
    uint32_t stat = 0;
    if (!fmcsteps::WaitIdle(bus, kSectorMap, ActiveFMCBase, budget, stat) || !UnlockFlash()) {
        return 0;
    }
    const uint32_t ctl = ActiveFMCBase + kSectorCtl;
    bool erased = bus.SetBits(ctl, kSectorCtlSer);
    for (size_t i = 0; erased && i < sectors.size(); ++i) {
        erased = EraseOneSector(sectors[i], kSectorEraseReads3219);
        if (erased) {
            AddProgress(1);
        }
    }
    qz::platform::SleepMs(kRangeEndSleepMs);
    bus.ClearBits(ctl, kSectorCtlEraseSelection);
    if (!erased) {
        return 0;
    }
    FinishProgress();
    return 1;
}
