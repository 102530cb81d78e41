// Series 32101: erase, direct and routine programming, blank check, checksum and reads through
// the non-secure or the secure side of the controller. Secure operations open the secure page
// range (option word 8) and put back the value they found on every way out.
#include <algorithm>
#include <vector>

#include "platform/sleep.h"
#include "targets/arm_debug_regs.h"
#include "targets/fmc_steps.h"
#include "targets/little_endian.h"
#include "targets/routine_images.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using fmcsteps::OpResult;
using fmcsteps::PollResult;

namespace {

constexpr uint32_t kSecureAliasBit = 0x04000000;
constexpr uint32_t kSecureRangeWord = 0x60;
constexpr uint32_t kStatFlags = 0x1C;
constexpr uint32_t kCtlPg = 1u << 0;
constexpr uint32_t kCtlPer = 1u << 1;
constexpr uint32_t kCtlMer = 1u << 2;
constexpr uint32_t kCtlStart = 1u << 6;
constexpr int32_t kProgramWordReads = 1000;
constexpr uint32_t kRangeFeedSleepMs = 5;
constexpr uint32_t kSauCtrl = 0xE000EDD0;
constexpr uint32_t kSauEnable = 1u << 0;
constexpr uint32_t kCpacr = 0xE000ED88;
constexpr uint32_t kCpacrNonSecure = 0xE002ED88;
constexpr uint32_t kCpacrFullAccess = 0x00F00000;

// Turns a secure alias address into its non-secure twin: 0x0C001000 becomes 0x08001000. Other
// addresses without the bit pass unchanged.
uint32_t Masked(uint32_t address) {
    return address & ~kSecureAliasBit;
}

// Opens the secure page range for one operation and puts option word 8 back as it was found
// when the operation ends, however it ends.
class SecureRangeScope {
public:
    explicit SecureRangeScope(QZ32MCU_32101& target) : target_(target) {
        found_ = static_cast<bool>(target.Bus().ReadWord(target.FMCBase + kSecureRangeWord, saved_));
        // Opening is tried only once the old value is known, since the destructor could not put
        // back a word that was never read.
        opened_ = found_ && target.SecureRangeAll() != 0;
    }
    ~SecureRangeScope() {
        // Asks for found_ and not opened_, so the old value is written back even when
        // SecureRangeAll reported failure.
        if (found_) {
            target_.SetSecureRange(saved_);
        }
    }
    // A copy would write the saved word back a second time, perhaps while the range is still in
    // use.
    SecureRangeScope(const SecureRangeScope&) = delete;
    SecureRangeScope& operator=(const SecureRangeScope&) = delete;

    bool Opened() const { return opened_; }

private:
    QZ32MCU_32101& target_;
    uint32_t saved_ = 0;
    bool found_ = false;
    bool opened_ = false;
};

}  // namespace

// Brings the side to a known start before an operation: waits until it is idle, writes the status
// bits back to clear them, and succeeds only if the register then reads 0. `stat` holds the last
// status read.
bool QZ32MCU_32101::SideIdleAndClear(const Side& side, uint32_t& stat) {
    const uint32_t address = AliasFMCBase + side.stat;
    fmcsteps::ReadBudget budget{side.idleReads};
    if (!fmcsteps::WaitIdle(Bus(), side, AliasFMCBase, budget, stat)) {
        return false;
    }
    if (stat == 0) {
        return true;
    }
    Bus().WriteWord(address, stat);
    return Bus().ReadWord(address, stat) && stat == 0;
}

// Checks the step just done, so it returns false when a flag was set even though it writes that
// flag back: the step failed, and the write only keeps the flag from being blamed on the next one.
bool QZ32MCU_32101::SideFlagsClear(const Side& side) {
    const uint32_t address = AliasFMCBase + side.stat;
    uint32_t stat = 0;
    if (!Bus().ReadWord(address, stat)) {
        return false;
    }
    if ((stat & kStatFlags) == 0) {
        return true;
    }
    Bus().WriteWord(address, stat & kStatFlags);
    return false;
}

// Works through AliasFMCBase as it stands, so the caller selects the controller side first and,
// for the secure side, holds the page range open until this returns.
int32_t QZ32MCU_32101::MassErase(const Side& side) {
    StartProgress(PageCount);
    if (!UnlockSide(side)) {
        return 0;
    }
    uint32_t stat = 0;
    if (!SideIdleAndClear(side, stat)) {
        ShowMessageText(side.secure ? "error. FLASH->FMC_SECSTAT 无法清 0 。 "
                                    : "error. FLASH->FMC_STAT 无法清 0 。");
        return 0;
    }
    const fmcsteps::Operation op{
        AliasFMCBase + side.stat, AliasFMCBase + side.ctl, 0, kCtlMer, kCtlStart, side.busy, kStatFlags};
    const OpResult result = fmcsteps::RunOperation(Bus(), op, ErasePollLimit, stat);
    if (result == OpResult::FlagError) {
        if (side.secure) {
            ShowMessageText("You may need to notice the value of FMC_OBWRPx.");
        }
        // The flags are written back so that a later operation does not meet them again.
        Bus().WriteWord(AliasFMCBase + side.stat, stat & kStatFlags);
        return 0;
    }
    if (result != OpResult::Done) {
        return 0;
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_32101::EraseChip() {
    if (SecureMode) {
        SelectSecureFMC();
        SecureRangeScope range(*this);
        // MassErase runs before `range` is destroyed, so option word 8 is put back only after the
        // erase has ended.
        return range.Opened() ? MassErase(kSecureSide) : 0;
    }
    SelectNonSecureFMC();
    return MassErase(kNonSecureSide);
}

int32_t QZ32MCU_32101::ErasePageOn(const Side& side, uint32_t address) {
    if (side.secure) {
        SelectSecureFMC();
    } else if (SecureMode == 0) {
        // With SecureMode set, a non-secure page leaves the selected alias as it is.
        SelectNonSecureFMC();
    }
    if (!UnlockSide(side)) {
        return 0;
    }
    uint32_t stat = 0;
    if (!SideIdleAndClear(side, stat)) {
        return 0;
    }
    fmcsteps::Operation op{
        AliasFMCBase + side.stat, AliasFMCBase + side.ctl, 0, kCtlPer, kCtlStart, side.busy, kStatFlags};
    op.feed = [&] { return static_cast<bool>(Bus().WriteWord(AliasFMCBase + side.addr, Masked(address))); };
    const OpResult result = fmcsteps::RunOperation(Bus(), op, ErasePollLimit, stat);
    if (result == OpResult::FlagError) {
        Bus().WriteWord(AliasFMCBase + side.stat, stat & kStatFlags);
    }
    return result == OpResult::Done ? 1 : 0;
}

// The page's own side decides here, not SecureMode alone; EraseRangeOn also relies on this for its
// last page.
int32_t QZ32MCU_32101::ErasePageAt(uint32_t address) {
    if (IsSecurePage(address)) {
        SecureRangeScope range(*this);
        return range.Opened() ? ErasePageOn(kSecureSide, address) : 0;
    }
    return ErasePageOn(kNonSecureSide, address);
}

// The length must not be 0, because the last page is found from end - 1; EraseRange answers that
// case itself. The page-erase bit is set once and stays set over the whole loop, so each way out
// after that clears it.
int32_t QZ32MCU_32101::EraseRangeOn(const Side& side, uint32_t address, uint32_t length) {
    if (!side.secure && SecureMode == 0) {
        SelectNonSecureFMC();
    }
    StartProgress(length);
    StopWindowWatchdog();
    ArmFreeWatchdog();
    if (!UnlockSide(side)) {
        return 0;
    }
    // Kept in a local so that the loop and the final clear use one controller base.
    const uint32_t fmc = AliasFMCBase;
    uint32_t stat = 0;
    fmcsteps::ReadBudget budget{side.idleReads};
    if (!fmcsteps::WaitIdle(Bus(), side, fmc, budget, stat) || !Bus().SetBits(fmc + side.ctl, kCtlPer)) {
        return 0;
    }
    const uint32_t first = Masked(address);
    // 64 bits wide, so neither the end nor the stepping can wrap at the top of the address space.
    const uint64_t end = uint64_t(first) + length;
    // A PageSize of 0 would otherwise leave the loop on the same page for good.
    const uint32_t step = std::max<uint32_t>(PageSize, 1);
    for (uint64_t page = first; page < end; page += step) {
        Bus().WriteWord(fmc + side.addr, uint32_t(page));
        const bool started = Bus().SetBits(fmc + side.ctl, kCtlStart);
        const PollResult poll = fmcsteps::Wait(Bus(), fmcsteps::IdlePoll(side, fmc), ErasePollLimit, stat);
        uint32_t word = 0;
        const bool read = static_cast<bool>(Bus().ReadWord(uint32_t(page), word));
        // Only the first word of the page is checked for 0xFFFFFFFF, and a word that could not be
        // read does not count as a failure.
        if (!started || poll != PollResult::Done || !SideFlagsClear(side) || (read && word != 0xFFFFFFFF)) {
            Bus().ClearBits(fmc + side.ctl, kCtlPer);
            return 0;
        }
        // Fed after each page, because a long range could otherwise outlast the watchdog and reset
        // the chip halfway.
        const qz::targets::BusAccess feed = FreeWatchdogFeed();
        Bus().WriteWord(feed.address, feed.value);
        qz::platform::SleepMs(kRangeFeedSleepMs);
        AddProgress(step);
    }
    Bus().ClearBits(fmc + side.ctl, kCtlPer);
    // The page that holds the range's last byte, erased on its own.
    if (ErasePageAt(uint32_t(end - 1)) == 0) {
        return 0;
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_32101::EraseRange(uint32_t address, uint32_t length) {
    // Refuses lengths from 0x80000000 up, which would be negative as signed numbers.
    if (int32_t(length) < 0) {
        return 0;
    }
    if (length == 0) {
        StartProgress(0);
        FinishProgress();
        return 1;
    }
    // The first address alone picks the side for the whole loop.
    if (IsSecurePage(address)) {
        SecureRangeScope range(*this);
        return range.Opened() ? EraseRangeOn(kSecureSide, address, length) : 0;
    }
    return EraseRangeOn(kNonSecureSide, address, length);
}

int32_t QZ32MCU_32101::ProgramDirectOn(const Side& side, const uint8_t* data, uint32_t length,
                                       uint32_t address) {
    if (side.secure) {
        SelectSecureFMC();
    } else {
        SelectNonSecureFMC();
    }
    // From 0x0C000000 up the alias bit is dropped: 0x0C001000 is written at 0x08001000. Lower
    // addresses are used as given.
    const uint32_t target = address > 0x0BFFFFFF ? Masked(address) : address;
    if (!UnlockSide(side)) {
        return 0;
    }
    uint32_t stat = 0;
    if (!SideIdleAndClear(side, stat)) {
        ShowMessageText("error. FLASH->FMC_STAT 无法清 0");
        return 0;
    }
    const uint32_t ctl = AliasFMCBase + side.ctl;
    if (!Bus().SetBits(ctl, kCtlPg)) {
        return 0;
    }
    for (uint32_t offset = 0; offset < length; offset += 4) {
        // A last word that is not full is padded with 0xFF, which leaves erased bytes as they are:
        // of 6 bytes, the second word carries two data bytes and two of padding.
        uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
        std::copy_n(data + offset, std::min<uint32_t>(4, length - offset), bytes);
        const uint32_t word = LoadLe32(bytes);
        const bool written = static_cast<bool>(Bus().WriteWord(target + offset, word));
        const PollResult poll =
            fmcsteps::Wait(Bus(), fmcsteps::IdlePoll(side, AliasFMCBase), kProgramWordReads, stat);
        // Every word must be accepted, finish within its reads and leave no flag before the next
        // is sent; otherwise the program bit is cleared and the words already written stay.
        if (!written || poll != PollResult::Done || !SideFlagsClear(side)) {
            Bus().ClearBits(ctl, kCtlPg);
            return 0;
        }
    }
    Bus().ClearBits(ctl, kCtlPg);
    return 1;
}

// Tries the side that SecureMode suggests and, if that fails at any point, the other one.
int32_t QZ32MCU_32101::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if (data == nullptr && length != 0) {
        return 0;
    }
    const Side& first = SecureMode ? kSecureSide : kNonSecureSide;
    const Side& second = SecureMode ? kNonSecureSide : kSecureSide;
    if (ProgramDirectOn(first, data, length, address)) {
        return 1;
    }
    // Starts again from the first byte, so words that the first side did program are written once
    // more, and this result alone is returned.
    return ProgramDirectOn(second, data, length, address);
}

// The run's controller steps are the series row's (ProgramSteps); the page decides the side,
// its routine and whether the secure range is opened around the run.
int32_t QZ32MCU_32101::ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) {
    if (IsSecurePage(address)) {
        // Lives until RunProgramRoutine has returned, so the range stays open for the whole run.
        SecureRangeScope range(*this);
        if (!range.Opened()) {
            return 0;
        }
        SelectSecureFMC();
        ProgramRoutine = FindRoutineImage(RoutineId::Program32101Secure);
        return RunProgramRoutine(data, length, address, ProgramUnitBits, ProgramSteps);
    }
    SelectNonSecureFMC();
    ProgramRoutine = FindRoutineImage(RoutineId::Program32101NonSecure);
    return RunProgramRoutine(data, length, address, ProgramUnitBits, ProgramSteps);
}

int32_t QZ32MCU_32101::BlankCheck(uint32_t address, uint32_t length, uint32_t& result) {
    if (SecureMode == 0) {
        return QZ32MCU::BlankCheck(Masked(address), length, result);
    }
    SecureRangeScope range(*this);
    if (!range.Opened()) {
        return 0;
    }
    // Secure debugger accesses, and the coprocessors open to the routine.
    uint32_t value = 0;
    if (Bus().ReadWord(kSauCtrl, value)) {
        // Only the enable bit is added, and only when the register could be read, so its other
        // bits are kept.
        Bus().WriteWord(kSauCtrl, value | kSauEnable);
        Bus().ReadWord(kSauCtrl, value);
    }
    Bus().ReadWord(kCpacr, value);
    // Replaces the whole register. Neither this nor the SAU bit is put back here; the scope
    // restores option word 8 alone.
    Bus().WriteWord(kCpacr, kCpacrFullAccess);
    Bus().ReadWord(kCpacr, value);
    Bus().ReadWord(kCpacrNonSecure, value);
    return QZ32MCU::BlankCheck(Masked(address), length, result);
}

int32_t QZ32MCU_32101::MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) {
    SecureRangeScope range(*this);
    if (SecureMode && !range.Opened()) {
        return 0;
    }
    // Without TrustZone the range is opened all the same, and its result does not matter.
    return QZ32MCU::MemoryCheck(Masked(address), length, checksum);
}

// Passes the address on unmasked, unlike the checks above, so the caller's choice of alias decides
// how the flash is read. `buffer` must hold `length` bytes.
int32_t QZ32MCU_32101::ReadRange(uint32_t address, uint32_t length, uint8_t* buffer) {
    if (SecureMode == 0) {
        return Bus().ReadBlock(address, buffer, length) ? 1 : 0;
    }
    SecureRangeScope range(*this);
    if (!range.Opened()) {
        return 0;
    }
    return Bus().ReadBlock(address, buffer, length) ? 1 : 0;
}
