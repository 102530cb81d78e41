// The second-generation flash controller of series 32305 and 32305L driven over the probe:
// unlocking, mass, page and range erase, programming through the routine, the OTP write, and the
// 32305L's page list and flash regions with its data flash.
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "platform/sleep.h"
#include "targets/bus_sequence.h"
#include "targets/fmc_steps.h"
#include "targets/otp_block_write.h"
#include "targets/secondgen/second_gen_regs.h"
#include "targets/secondgen/second_gen_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::secondgen;
using fmcsteps::PollResult;
using fmcsteps::ReadBudget;

namespace {

constexpr int32_t kUnlockPairs = 100;
constexpr int32_t kMassErasePolls = 1000;
constexpr int32_t kPageErasePolls = 100;
constexpr int32_t kOtpBusyReads = 1001;
constexpr uint32_t kOtpBusySleepMs = 5;
constexpr uint32_t kOtpWriteBytes = 8;
constexpr uint32_t kProgramUnitBytes = 8;  // the controller programs double words
constexpr int32_t kProgramPolls = 1000;
constexpr uint32_t kDataFlashPageSize = 512;
constexpr uint32_t kLargestPageNumber = kCtlPageMask >> kCtlPageShift;

constexpr const char* kWpErrText = "FMC_STAT WPERR!";
constexpr const char* kBusyOrWpErrText = "FMC_STAT BSY or WPERR!";

// The end of an erase: STAT read once more after the polls, behind what `seq` holds. A poll that
// ran out (or a failed read) and a WPERR each fail with their text; WPERR is cleared for the next
// operation. With `chain` given, the control word at `gate` is read behind the status read in the
// same list: the next page's unlock check, which follows a page erase that worked; `chain` gets it
// (and the status read's BUSY).
int32_t EndErase(BusSequence& seq, uint32_t base, bool polled, QZ32MCU_32305::PageChain* chain = nullptr,
                 uint32_t gate = 0) {
    if (!polled) {
        seq.Flush();
        ShowMessageText(kBusyOrWpErrText);
        return 0;
    }
    const LaterWord stat = seq.ReadLater(base + kStat);
    const LaterWord gateWord = chain != nullptr ? seq.ReadLater(gate) : LaterWord();
    seq.Flush();
    if (!stat.Done()) {
        ShowMessageText(kBusyOrWpErrText);
        return 0;
    }
    if (chain != nullptr) {
        chain->gate =
            gateWord.Done() ? QZ32MCU_32305::PageChain::Gate::Read : QZ32MCU_32305::PageChain::Gate::Failed;
        chain->gateValue = *gateWord;
        chain->idle = (*stat & kStatBusy) == 0;
        chain->base = base;
    }
    if (*stat & kStatWpErr) {
        ShowMessageText(kWpErrText);
        seq.Bus().WriteWord(base + kStat, kStatWpErr);
        return 0;
    }
    return 1;
}

// ClearBits with its write held back for the access that follows: the control word read now, the
// write (none after a failed read) posted in `seq`, its failure passed over.
void PostClearingWrite(BusSequence& seq, uint32_t address, uint32_t bits) {
    uint32_t value = 0;
    if (seq.Bus().ReadWord(address, value)) {
        seq.Post(address, value & ~bits, Failure::PassOver);
    }
}

fmcsteps::KeyUnlock FlashUnlockOf(uint32_t controllerBase) {
    return fmcsteps::FlashUnlock(kMap, controllerBase, kUnlockPairs);
}

}  // namespace

int32_t QZ32MCU_32305::UnlockFlash() {
    return fmcsteps::OpenWithKeys(Bus(), FlashUnlockOf(ControllerBase)) ? 1 : 0;
}

int32_t QZ32MCU_32305::EraseChip() {
    StartProgress(1);
    if (!UnlockFlash()) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t base = ControllerBase;
    ReadBudget budget{kMassErasePolls};
    // A flag left by an earlier operation must not decide this erase.
    bus.WriteWord(base + kStat, kStatClearAll);
    uint32_t stat = 0;
    bool polled = fmcsteps::WaitIdle(bus, kMap, base, budget, stat);
    if (polled) {
        polled = bus.SetBits(base + kCtl, kCtlMer) && bus.SetBits(base + kCtl, kCtlStart) &&
                 fmcsteps::WaitIdle(bus, kMap, base, budget, stat);
    }
    FinishProgress();
    // MER is cleared before the controller locks: a locked CTL ignores writes, and a MER left
    // set would turn the next page erase into a mass erase.
    bus.ClearBits(base + kCtl, kCtlMer);
    bus.SetBits(base + kCtl, kCtlLock);
    BusSequence seq(bus);
    return EndErase(seq, base, polled);
}

// Each write goes in one list with the access that follows it on both of its outcomes: the
// status clear with the first idle read, the page write with START's control read, START with the
// first busy read, the clearing write with the final status read. The chip sees the accesses of
// the single calls in their order.
//
// Inside a range (`chain`) two reads travel further ahead, where the access that follows is known
// before the reply: the next page's unlock check (a read of CTL) goes behind this page's final
// status read - every page that worked is followed by it; after a refused page (WPERR) it is one
// read more - and on that next page, when the check read the controller open and that status read
// showed it idle, the control word read goes behind the first idle read: nothing has started the
// controller since, so that read shows idle. Every other step waits for the reply before it: the
// page write needs the control word, START its read-back, each busy read decides the next, the
// clearing write needs the control word read after the erase. The writes still go only after the
// replies they depend on were read and checked.
int32_t QZ32MCU_32305::ErasePageNumber(const ControllerPage& target, PageChain* chain) {
    if (target.number > kLargestPageNumber) {
        return 0;  // not expressible in CTL's page field
    }
    TargetBus& bus = Bus();
    const uint32_t base = target.base;
    PageChain::Gate gate = PageChain::Gate::NotRead;
    bool knownIdle = false;
    if (chain != nullptr) {
        gate = std::exchange(chain->gate, PageChain::Gate::NotRead);
        knownIdle = gate == PageChain::Gate::Read && chain->idle && chain->base == base &&
                    (chain->gateValue & kCtlLock) == 0;
    }
    const bool open = gate == PageChain::Gate::NotRead
                          ? UnlockFlash() != 0
                          : gate == PageChain::Gate::Read &&
                                fmcsteps::OpenWithKeys(bus, FlashUnlockOf(ControllerBase), chain->gateValue);
    if (!open) {
        return 0;  // a failed unlock check ends the page before the controller is touched
    }
    const uint32_t mode = kCtlPer | (target.dataFlash ? kCtlDataFlash : 0);
    ReadBudget budget{kPageErasePolls};
    uint32_t stat = 0;
    uint32_t ctl = 0;
    BusSequence seq(bus);
    seq.Post(base + kStat, kStatClearAll, Failure::PassOver);
    bool polled =
        knownIdle ? fmcsteps::WaitIdleThenRead(seq, kMap, base, budget, base + kCtl, ctl, stat)
                  : fmcsteps::Wait(seq, fmcsteps::IdlePoll(kMap, base), budget, stat) == PollResult::Done &&
                        bus.ReadWord(base + kCtl, ctl);
    if (polled) {
        const uint32_t selected =
            (ctl & ~(kCtlPageMask | kCtlDataFlash)) | (target.number << kCtlPageShift) | mode;
        // A failed page write ends the list before START's read, as the && of the calls did.
        seq.Post(base + kCtl, selected);
        const LaterWord withPage = seq.ReadLater(base + kCtl);
        polled = seq.Flush();
        if (polled) {
            seq.Post(base + kCtl, *withPage | kCtlStart);
            polled = fmcsteps::Wait(seq, fmcsteps::IdlePoll(kMap, base), budget, stat) == PollResult::Done;
        }
    }
    PostClearingWrite(seq, base + kCtl, mode);
    if (chain != nullptr && chain->nextFollows) {
        return EndErase(seq, base, polled, chain, ControllerBase + kCtl);
    }
    return EndErase(seq, base, polled);
}

std::optional<QZ32MCU_32305::ControllerPage> QZ32MCU_32305::ControllerPageAt(uint32_t address) {
    if (address < FlashBase || PageSize == 0) {
        return std::nullopt;
    }
    const uint32_t page = (address - FlashBase) / PageSize;
    if (page >= PageCount) {
        return std::nullopt;
    }
    return ControllerPage{ControllerBase, page, false};
}

int32_t QZ32MCU_32305::ErasePageAt(uint32_t address) {
    const std::optional<ControllerPage> page = ControllerPageAt(address);
    return page ? ErasePageNumber(*page) : 0;
}

int32_t QZ32MCU_32305::EraseRangeOfPages(uint32_t address, uint32_t length, bool byPageList) {
    std::vector<uint32_t> pageStarts;
    const uint64_t last = uint64_t{address} + length - 1;
    if (length != 0 && byPageList) {
        // Both ends must lie in listed pages: a range that runs off them is refused, not
        // erased in part.
        bool firstListed = false;
        bool lastListed = false;
        for (const PageRecord& page : PageList) {
            if (page.Start <= last && page.End >= address) {
                pageStarts.push_back(page.Start);
                firstListed = firstListed || (page.Start <= address && address <= page.End);
                lastListed = lastListed || (page.Start <= last && last <= page.End);
            }
        }
        if (!firstListed || !lastListed) {
            return 0;
        }
    } else if (length != 0) {
        if (address < FlashBase || PageSize == 0) {
            return 0;
        }
        const uint64_t first = (address - FlashBase) / PageSize;
        const uint64_t lastPage = (last - FlashBase) / PageSize;
        // A range that runs past the last page is refused before any page is erased.
        if (lastPage >= PageCount) {
            return 0;
        }
        for (uint64_t page = first; page <= lastPage; ++page) {
            pageStarts.push_back(uint32_t(FlashBase + page * PageSize));
        }
    }
    // Progress counts pages, so the bar moves with each one.
    StartProgress(int64_t(pageStarts.size()));
    PageChain chain;
    std::optional<ControllerPage> page = pageStarts.empty() ? std::nullopt : ControllerPageAt(pageStarts[0]);
    for (size_t i = 0; i < pageStarts.size(); ++i) {
        if (!page) {
            return 0;
        }
        // The page after this one is found first: a page that follows gets its unlock check
        // read behind this page's end.
        const std::optional<ControllerPage> next =
            i + 1 < pageStarts.size() ? ControllerPageAt(pageStarts[i + 1]) : std::nullopt;
        chain.nextFollows = next && next->base == page->base && next->number <= kLargestPageNumber;
        if (!ErasePageNumber(*page, &chain)) {
            return 0;
        }
        AddProgress(1);
        page = next;
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_32305::EraseRange(uint32_t address, uint32_t length) {
    return EraseRangeOfPages(address, length, false);
}

// The base operation drives the classic controller's registers, which this one does not have.
// The controller programs double words: a range off their boundaries is padded with 0xFF bytes,
// which leave erased bytes as they are.
int32_t QZ32MCU_32305::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if (!UnlockFlash()) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    const uint32_t head = address % kProgramUnitBytes;
    const uint64_t padded =
        (uint64_t{head} + length + kProgramUnitBytes - 1) / kProgramUnitBytes * kProgramUnitBytes;
    if (uint64_t{address - head} + padded > 0x100000000ull) {
        return 0;
    }
    std::vector<uint8_t> units(size_t(padded), 0xFF);
    std::copy_n(data, length, units.begin() + head);
    TargetBus& bus = Bus();
    const uint32_t base = ControllerBase;
    bus.WriteWord(base + kStat, kStatClearAll);
    if (!bus.SetBits(base + kCtl, kCtlPg)) {
        return 0;
    }
    const bool written =
        static_cast<bool>(bus.WriteBlock(address - head, units.data(), uint32_t(units.size())));
    ReadBudget budget{kProgramPolls};
    uint32_t stat = 0;
    const bool idle = fmcsteps::WaitIdle(bus, kMap, base, budget, stat);
    // STAT is read once more for the error flags.
    const bool statRead = static_cast<bool>(bus.ReadWord(base + kStat, stat));
    bus.ClearBits(base + kCtl, kCtlPg);
    return written && idle && statRead && (stat & kStatErrors) == 0 ? 1 : 0;
}

int32_t QZ32MCU_32305::WriteOneTPBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t base = ControllerBase;
    return WriteOtpChanges(*this, kOtpWriteBytes, [&](std::span<const uint32_t> offsets) {
        uint32_t stat = 0;
        ReadBudget before{kOtpBusyReads};
        if (!fmcsteps::WaitIdle(bus, kMap, base, before, stat, kOtpBusySleepMs)) {
            return false;
        }
        // Flags left by an earlier operation must not decide this one.
        bus.WriteWord(base + kStat, kStatClearAll);
        if (!bus.SetBits(base + kCtl, kCtlPg)) {
            return false;
        }
        const bool written = std::all_of(offsets.begin(), offsets.end(), [&](uint32_t offset) {
            return bus.WriteBlock(OneTPBase + offset, OneTPBuffer.data() + offset, kOtpWriteBytes);
        });
        // On this controller PG is cleared before the wait.
        bus.ClearBits(base + kCtl, kCtlPg);
        // Success only when the controller finished and refused nothing.
        ReadBudget after{kOtpBusyReads};
        const bool idle = fmcsteps::WaitIdle(bus, kMap, base, after, stat, kOtpBusySleepMs);
        return written && idle && (stat & kStatErrors) == 0;
    });
}

// ---- 32305L: data flash after the main flash ----

std::optional<QZ32MCU_32305::ControllerPage> QZ32MCU_32305L::ControllerPageAt(uint32_t address) {
    const auto page = std::find_if(PageList.begin(), PageList.end(), [address](const PageRecord& record) {
        return record.Start <= address && address <= record.End;
    });
    if (page == PageList.end()) {
        return std::nullopt;
    }
    const auto index = uint32_t(page - PageList.begin());
    if (GetRangeKind(address, 1) == 1) {
        if (index < PageCount) {
            return std::nullopt;
        }
        return ControllerPage{OwnControllerBase, index - PageCount, true};
    }
    return ControllerPage{OwnControllerBase, index, false};
}

int32_t QZ32MCU_32305L::EraseRange(uint32_t address, uint32_t length) {
    return EraseRangeOfPages(address, length, true);
}

int32_t QZ32MCU_32305L::BuildPageList() {
    PageList.clear();
    for (uint32_t i = 0; i < PageCount; ++i) {
        const uint32_t start = FlashBase + i * PageSize;
        PageList.push_back({i, "Page", 0, 0, start, start + PageSize - 1, PageSize});
    }
    const uint32_t dataPages = 2 * QZ32MCU_GetDFlashSize();
    for (uint32_t i = 0; i < dataPages; ++i) {
        const uint32_t start = DataFlashStart + i * kDataFlashPageSize;
        PageList.push_back(
            {PageCount + i, "Page", 0, 0, start, start + kDataFlashPageSize - 1, kDataFlashPageSize});
    }
    return 1;
}

int32_t QZ32MCU_32305L::ResetFlashRegions() {
    QZ32MCU::ResetFlashRegions();
    const uint32_t dataKB = QZ32MCU_GetDFlashSize();
    if (dataKB != 0) {
        AddFlashRegion(DataFlashStart, DataFlashStart + dataKB * 1024 - 1, 1, 0);
    }
    return 0;
}
