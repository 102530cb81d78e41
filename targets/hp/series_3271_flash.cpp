// Series 3271: erases, direct programming in 32-byte flash words and the programming routine.
#include <algorithm>
#include <vector>

#include "platform/sleep.h"
#include "targets/fmc_steps.h"
#include "targets/hp/series_3271.h"
#include "targets/hp/series_3271_regs.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::hp;

namespace {

constexpr int32_t kPageEraseReads = 1000;
constexpr uint32_t kMassEraseSleepMs = 3000;

// An erase on the controller at `base`: flags cleared, the erase bit set (and cleared on every
// way out), START, BUSY waited on, WPERR checked.
fmcsteps::Operation EraseOperation(uint32_t base, uint32_t eraseBit) {
    return fmcsteps::Operation{.stat = base + kStat,
                               .ctl = base + kCtl,
                               .clearFlags = kStatFlags,
                               .opBits = eraseBit,
                               .startBit = kCtlStart,
                               .busyMask = kStatBusy,
                               .errorMask = kStatWpErr};
}

// One page erase; false with its text shown.
bool ErasePage(QZ32MCU_3271& target, uint32_t address) {
    TargetBus& bus = target.Bus();
    const uint32_t base = target.ControllerBase;
    fmcsteps::Operation op = EraseOperation(base, kCtlPageErase);
    op.feed = [&bus, base, address] { return static_cast<bool>(bus.WriteWord(base + kAddr, address)); };
    uint32_t stat = 0;
    if (fmcsteps::RunOperation(bus, op, kPageEraseReads, stat) != fmcsteps::OpResult::Done) {
        Fail(kBusyOrWpErr);
        return false;
    }
    return true;
}

bool AllErased(const uint8_t* bytes, uint32_t length) {
    return std::all_of(bytes, bytes + length, [](uint8_t b) { return b == 0xFF; });
}

}  // namespace

int32_t QZ32MCU_3271::ErasePageAt(uint32_t address) {
    if (!UnlockFlash()) {
        return 0;
    }
    return ErasePage(*this, address) ? 1 : 0;
}

int32_t QZ32MCU_3271::EraseRange(uint32_t address, uint32_t length) {
    if (int32_t(length) < 0 || address < FlashBase || PageSize == 0) {
        return 0;  // a negative length, or an address below the flash
    }
    StartProgress(length);
    if (length == 0) {
        FinishProgress();
        return 1;
    }
    // Pages by address: a page index stops at Bank1Start, where this flash goes on in the same
    // pages.
    const uint32_t first = (address - FlashBase) / PageSize;
    const uint32_t last = uint32_t((uint64_t(address) + length - 1 - FlashBase) / PageSize);
    if (!UnlockFlash()) {
        return 0;
    }
    for (uint32_t page = first; page <= last; ++page) {
        if (!ErasePage(*this, FlashBase + page * PageSize)) {
            return 0;
        }
        AddProgress(PageSize);
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_3271::EraseChip() {
    if (!UnlockOPTBytes()) {
        return 0;
    }
    // Protections the user chooses to remove go first, and must be gone before the erase.
    TargetBus& bus = Bus();
    const uint32_t base = ControllerBase;
    const SimpleStr caption("Information");
    // The set-up word is read and written back unchanged, then written with the removal bits.
    const auto requestRemoval = [&bus](uint32_t setup) {
        uint32_t value = 0;
        if (bus.ReadWord(setup, value) && bus.WriteWord(setup, value)) {
            bus.WriteWord(setup, value | kAreaRemove);
        }
    };
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t word = 0;
    const bool dcrpRemoved =
        ReadDCRPRange(start, end) >= 0 && AskYesNo(SimpleStr("Do you want to remove DCRP area?"), caption);
    if (dcrpRemoved) {
        requestRemoval(base + kDcrpSetup);
    }
    const bool scrRemoved =
        ReadSCRRange(start, end) >= 0 && AskYesNo(SimpleStr("Do you want to remove SCR area?"), caption);
    if (scrRemoved) {
        requestRemoval(base + kScrSetup);
    }
    const bool wpRemoved = WPPresent && AskYesNo(SimpleStr("Do you want to remove write protect?"), caption);
    if (wpRemoved && bus.ReadWord(base + kWriteProtect, word)) {
        bus.WriteWord(base + kWriteProtect, word | kRemoveWriteProtect);
    }
    if (dcrpRemoved || scrRemoved || wpRemoved) {
        if (!StartOptionBytes()) {
            return 0;
        }
        const bool gone = (!dcrpRemoved || ReadDCRPRange(start, end) == -1) &&
                          (!scrRemoved || ReadSCRRange(start, end) == -1) &&
                          (!wpRemoved || (bus.ReadWord(base + kWriteProtect, word) &&
                                          (word & kRemoveWriteProtect) == kRemoveWriteProtect));
        if (!gone) {
            return Fail(kOptionsDidNotWork);
        }
        if (wpRemoved) {
            WPPresent = 0;
        }
    }
    if (!UnlockFlash()) {
        return 0;
    }
    fmcsteps::Operation op = EraseOperation(base, kCtlMassErase);
    op.sleepAfterStartMs = kMassEraseSleepMs;
    uint32_t stat = 0;
    switch (fmcsteps::RunOperation(bus, op, ErasePollLimit, stat)) {
        case fmcsteps::OpResult::Done:
            return 1;
        case fmcsteps::OpResult::FlagError:
            return Fail(kBusyOrWpErr);
        default:
            return Fail("Please DO NOT reset or power off, Wait for about 20 seconds and reconnect!");
    }
}

int32_t QZ32MCU_3271::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if (length == 0) {
        return 1;
    }
    if (data == nullptr || uint64_t(address) + length - 1 > 0xFFFFFFFFull) {
        return 0;
    }
    const uint32_t last = address + length - 1;
    if (address > FlashEnd) {
        return Bus().WriteBlock(address, data, length) ? 1 : 0;  // not flash: plain memory
    }
    if (last > FlashEnd) {
        return 0;  // part flash, part not: nothing is written
    }
    // Whole flash words around the data, each of which must still be erased: a flash word takes
    // one programming after its erase.
    const uint32_t blockStart = address & ~(kFlashWordBytes - 1);
    const uint64_t blockEnd = (uint64_t(last) + kFlashWordBytes) & ~uint64_t(kFlashWordBytes - 1);
    std::vector<uint8_t> block(size_t(blockEnd - blockStart));
    if (!Bus().ReadBlock(blockStart, block.data(), uint32_t(block.size()))) {
        return 0;
    }
    for (size_t at = 0; at < block.size(); at += kFlashWordBytes) {
        if (!AllErased(block.data() + at, kFlashWordBytes)) {
            return 0;
        }
    }
    std::copy(data, data + length, block.begin() + (address - blockStart));
    if (!UnlockFlash()) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t base = ControllerBase;
    int32_t result = 0;
    uint32_t stat = 0;
    // A flag left by an earlier operation must not fail this one.
    if (bus.WriteWord(base + kStat, kStatFlags) && bus.SetBits(base + kCtl, kCtlPg)) {
        if (bus.WriteWord(base + kAddr, blockStart) &&
            bus.WriteBlock(blockStart, block.data(), uint32_t(block.size()))) {
            fmcsteps::ReadBudget budget{kMap.idleReads};
            if (!fmcsteps::WaitIdle(bus, kMap, base, budget, stat)) {
                Fail("FMC_STAT BSY!");
            } else if (stat & kStatWpErr) {
                bus.WriteWord(base + kStat, kStatFlags);
            } else {
                result = 1;
            }
        }
    }
    bus.ClearBits(base + kCtl, kCtlPg);
    return result;
}
