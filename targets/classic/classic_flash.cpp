// The classic two-bank flash controller driven over the target object's bus (its unlock is in
// flash_unlock.cpp): mass, page and range erase, direct programming, and plain memory reads and writes.
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/sleep.h"
#include "platform/stop_request.h"
#include "targets/classic/classic_erase.h"
#include "targets/classic/classic_fmc_access.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"
#include "targets/write_behind_bus.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;
using fmcsteps::OpResult;

namespace {

constexpr int32_t kPageErasePolls = 501;
constexpr int32_t kRangeErasePolls = 500;
// A page that reads back non-blank after a clean erase is erased again, this many times in all.
constexpr int32_t kPageEraseAttempts = 3;
constexpr uint32_t kRangeFeedSleepMs = 5;
constexpr uint32_t kReadBlockBytes = 4096;

// Mass erase of one bank, with progress ticks while the chip works. The caller unlocked it.
bool MassEraseBank(QZ32MCU& target, const BankMap& bank, uint32_t ticks) {
    TargetBus& bus = target.Bus();
    const uint32_t fmc = target.ActiveFMCBase;
    ClearStatusFlags(bus, fmc + bank.stat);
    if (!bus.SetBits(fmc + bank.ctl, kFmcCtlMer) || !bus.SetBits(fmc + bank.ctl, kFmcCtlStart)) {
        bus.ClearBits(fmc + bank.ctl, kFmcCtlMer);
        return false;
    }
    // The ticks only pace the progress: a stop ends them, and the poll below then fails.
    for (uint32_t i = 0; i + 1 < ticks && !qz::platform::StopIsRequested(); ++i) {
        qz::platform::SleepMs(bank.eraseSleepMs);
        target.AddProgress(1);
    }
    uint32_t stat = 0;
    const bool earlyError = bus.ReadWord(fmc + bank.stat, stat) && (stat & kFmcStatErrors);
    const PollResult poll = earlyError ? PollResult::Done
                                       : fmcsteps::Wait(bus, fmcsteps::IdlePoll(bank, fmc),
                                                        std::max(target.ErasePollLimit - 1, 1), stat);
    bus.ClearBits(fmc + bank.ctl, kFmcCtlMer);
    if (earlyError || (poll == PollResult::Done && (stat & kFmcStatErrors))) {
        ShowMessageText("Some bits has error.");
        return false;
    }
    return poll == PollResult::Done;
}

int32_t ErasePageInBank(QZ32MCU& target, const BankMap& bank, uint32_t address) {
    if (!target.UnlockFlash()) {
        return 0;
    }
    TargetBus& bus = target.Bus();
    fmcsteps::Operation op =
        BankOperation(target.ActiveFMCBase, bank.stat, bank.ctl, kFmcCtlPer, kFmcCtlStart);
    op.feed = [&] { return static_cast<bool>(bus.WriteWord(target.ActiveFMCBase + bank.addr, address)); };
    op.sleepAfterStartMs = bank.eraseSleepMs;
    for (int32_t attempt = 0; attempt < kPageEraseAttempts; ++attempt) {
        uint32_t stat = 0;
        const OpResult result = fmcsteps::RunOperation(bus, op, kPageErasePolls, stat);
        if (result == OpResult::FlagError) {
            ShowMessageText("FMC has some error.");
            return 0;
        }
        if (result != OpResult::Done) {
            return 0;
        }
        if (!WordReadsProgrammed(bus, address)) {
            return 1;
        }
    }
    return 0;  // the page keeps reading back programmed
}

// The start of the page that holds `address` (flash addresses only).
uint32_t PageStartOf(const QZ32MCU& target, uint32_t address) {
    if (address >= target.Bank1Start) {
        const uint32_t size = std::max<uint32_t>(target.Bank1PageSize, 1);
        return target.Bank1Start + (address - target.Bank1Start) / size * size;
    }
    const uint32_t size = std::max<uint32_t>(target.PageSize, 1);
    return target.FlashBase + (address - target.FlashBase) / size * size;
}

// Erases the page at `page` inside a range erase; PER of its bank is set. Checks the error flags
// and that the page's first word reads back erased. The writes whose failure the walk passes over
// are posted on `bus`, so they travel with the read that follows them: the previous page's feed
// and this page's address with the START read-modify-write's read, START with the first status
// read.
bool EraseRangePage(QZ32MCU& target, WriteBehindBus& bus, const BankMap& bank, uint32_t page) {
    const uint32_t fmc = target.ActiveFMCBase;
    bus.Post(fmc + bank.addr, page);
    bus.PostModify(fmc + bank.ctl, 0, kFmcCtlStart);
    if (&bank == &Bank1()) {
        bus.Flush();  // START before the erase's own wait
        qz::platform::SleepMs(bank.eraseSleepMs);
    }
    uint32_t stat = 0;
    // A status read that failed leaves the erase unknown (after a stop request every read fails):
    // the page fails, as a page erase of its own does.
    const PollResult poll = fmcsteps::Wait(bus, fmcsteps::IdlePoll(bank, fmc), kRangeErasePolls, stat);
    if (poll != PollResult::Done || (stat & kFmcStatErrors) || WordReadsProgrammed(bus, page)) {
        return false;
    }
    // The independent watchdog may be running: feed it between pages. On bank 0 the pause comes
    // first and the feed goes out after it, with the next access: the chip sees the same
    // accesses in the same order.
    if (&bank == &Bank0()) {
        qz::platform::SleepMs(kRangeFeedSleepMs);
    }
    const BusAccess feed = target.FreeWatchdogFeed();
    bus.Post(feed.address, feed.value);
    return true;
}

}  // namespace

int32_t EraseChipBanks(QZ32MCU& target, bool bothBanks) {
    target.StartProgress(target.PageCount);
    target.StopWindowWatchdog();
    target.ArmFreeWatchdog();
    const bool erased = bothBanks ? target.EraseBank0() && target.EraseBank1() : target.EraseBank0();
    if (!erased) {
        target.ProgressState->OperationFailed = 1;
        return 0;
    }
    target.FinishProgress();
    return 1;
}

RangeEraseStart BeginRangeErase(QZ32MCU& target, uint32_t address, uint32_t length) {
    if (static_cast<int32_t>(length) < 0 || address < target.FlashBase ||
        uint64_t{address} + length > 0x100000000ull) {
        return RangeEraseStart::Refused;
    }
    target.StartProgress(length);
    if (length == 0) {
        target.FinishProgress();
        return RangeEraseStart::Done;
    }
    target.StopWindowWatchdog();
    target.ArmFreeWatchdog();
    return RangeEraseStart::Go;
}

int32_t FinishRangeErase(QZ32MCU& target, uint64_t end, bool lastPageErased) {
    // The last page once more, unless the page walk already erased it.
    if (!lastPageErased && !target.ErasePageAt(static_cast<uint32_t>(end - 1))) {
        return 0;
    }
    target.FinishProgress();
    return 1;
}

int32_t QZ32MCU::EraseChip() {
    return EraseChipBanks(*this, FlashKB > 512);
}

int32_t QZ32MCU::EraseBank0() {
    if (!UnlockFlash() || !MassEraseBank(*this, Bank0(), Bank1PageCount)) {
        return 0;
    }
    AddProgress(1);
    return 1;
}

int32_t QZ32MCU::EraseBank1() {
    if (!UnlockFlash()) {
        return 0;
    }
    const bool erased = MassEraseBank(*this, Bank1(), Bank2PageCount);
    Bus().SetBits(ActiveFMCBase + kFmcCtl1, kFmcCtlLk);  // bank 1 locked again
    return erased ? 1 : 0;
}

int32_t QZ32MCU::ErasePageBank0(uint32_t address) {
    return ErasePageInBank(*this, Bank0(), address);
}

int32_t QZ32MCU::ErasePageBank1(uint32_t address) {
    return ErasePageInBank(*this, Bank1(), address);
}

int32_t QZ32MCU::ErasePageAt(uint32_t address) {
    return address < Bank1Start ? ErasePageBank0(address) : ErasePageBank1(address);
}

int32_t QZ32MCU::EraseRange(uint32_t address, uint32_t length) {
    const RangeEraseStart start = BeginRangeErase(*this, address, length);
    if (start != RangeEraseStart::Go) {
        return start == RangeEraseStart::Done ? 1 : 0;
    }
    if (!UnlockFlash()) {
        return 0;
    }
    WriteBehindBus bus(Bus());
    const uint32_t fmc = ActiveFMCBase;
    const uint64_t end = uint64_t{address} + length;
    bus.Post(fmc + kFmcStat0, kFmcStatFlags);
    bus.Post(fmc + kFmcStat1, kFmcStatFlags);
    const BankMap* bank = address < Bank1Start ? &Bank0() : &Bank1();
    bus.PostModify(fmc + bank->ctl, 0, kFmcCtlPer);
    uint64_t page = PageStartOf(*this, address);
    while (page < end) {
        const auto a = static_cast<uint32_t>(page);
        if (a >= Bank1Start && bank == &Bank0()) {
            bus.PostModify(fmc + kFmcCtl0, kFmcCtlPer, 0);
            bank = &Bank1();
            bus.PostModify(fmc + kFmcCtl1, 0, kFmcCtlPer);
        }
        if (!EraseRangePage(*this, bus, *bank, a)) {
            bus.PostModify(fmc + bank->ctl, kFmcCtlPer, 0);
            bus.Flush();
            return 0;
        }
        const uint32_t step = std::max<uint32_t>(bank == &Bank1() ? Bank1PageSize : PageSize, 1);
        page += step;
        AddProgress(step);
    }
    bus.PostModify(fmc + bank->ctl, kFmcCtlPer, 0);
    bus.Flush();
    return FinishRangeErase(*this, end, true);  // the walk started at the first page's start
}

int32_t QZ32MCU::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if (!UnlockFlash()) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    const uint64_t end = uint64_t{address} + length;
    if (address >= Bank1Start) {
        return ProgramBankPart(*this, Bank1(), data, length, address) ? 1 : 0;
    }
    if (end <= Bank1Start) {
        return ProgramBankPart(*this, Bank0(), data, length, address) ? 1 : 0;
    }
    const uint32_t firstPart = Bank1Start - address;
    if (!ProgramBankPart(*this, Bank0(), data, firstPart, address)) {
        return 0;
    }
    return ProgramBankPart(*this, Bank1(), data + firstPart, length - firstPart, Bank1Start) ? 1 : 0;
}

int32_t QZ32MCU::ReadRange(uint32_t address, uint32_t length, uint8_t* buffer) {
    if (readAhead_ && readAhead_->IsNext(address, length)) {
        if (const std::optional<bool> read = readAhead_->Take(Bus(), buffer)) {
            return *read ? 1 : 0;
        }
    } else {
        readAhead_.reset();  // a read off the plan: chunk by chunk from here on
    }
    if (!readWatchdogsSetUp_) {
        PrepareWatchdogsForRead();
    }
    if (!Bus().ReadBlock(address, buffer, length)) {
        return 0;
    }
    if (!InDebugFlag) {
        FeedFreeWatchdog();
    }
    return 1;
}

void QZ32MCU::PrepareWatchdogsForRead() {
    if (!InDebugFlag) {
        StopWindowWatchdog();
        ArmFreeWatchdog();
    }
}

QZ32MCU::ReadWatchdogsScope::ReadWatchdogsScope(QZ32MCU& target) : target_(target) {
    target_.PrepareWatchdogsForRead();
    target_.readWatchdogsSetUp_ = true;
}

QZ32MCU::ReadWatchdogsScope::ReadWatchdogsScope(QZ32MCU& target, uint32_t address, uint32_t length,
                                                uint32_t chunkBytes)
    : ReadWatchdogsScope(target) {
    // Reading ahead pays only on a bus where a list costs less than its single calls; others read
    // chunk by chunk.
    if (target_.Bus().BatchesLists() && target_.feedIsKeyWrite_) {
        std::optional<qz::targets::BusAccess> feed;
        if (!InDebugFlag) {
            feed = target_.FreeWatchdogFeed();
        }
        target_.readAhead_ = std::make_shared<qz::targets::ChunkReadAhead>(address, length, chunkBytes, feed);
    }
}

QZ32MCU::ReadWatchdogsScope::~ReadWatchdogsScope() {
    target_.readWatchdogsSetUp_ = false;
    target_.readAhead_.reset();
}

int32_t QZ32MCU::ReadWholeFlash(uint8_t* buffer) {
    StopWindowWatchdog();
    ArmFreeWatchdog();
    for (uint32_t block = 0; block < FlashKB / 4; ++block) {
        if (!Bus().ReadBlock(FlashBase + block * kReadBlockBytes, buffer + size_t{block} * kReadBlockBytes,
                             kReadBlockBytes)) {
            return 0;
        }
        FeedFreeWatchdog();
    }
    return 1;
}

int32_t QZ32MCU::WriteRAM(const uint8_t* data, uint32_t length, uint32_t address) {
    StartProgress(length);
    if (!Bus().WriteBlock(address, data, length)) {
        ProgressState->OperationFailed = 1;
        return 0;
    }
    AddProgress(length);
    return 1;
}

int32_t QZ32MCU::WriteBytes(const uint8_t* data, uint32_t address, uint32_t& length, int32_t accessMode) {
    if (address < FlashBase || address > FlashEnd) {
        const BusResult written = accessMode != 0 ? Bus().WriteCode(address, data, length)
                                                  : Bus().WriteBlock(address, data, length);
        return written ? 1 : 0;
    }
    uint32_t pageSize = 0;
    const uint32_t pageStart = GetPageInfo(address, pageSize);
    // Only bytes inside one known page: the caller splits longer runs at page boundaries.
    if (pageSize == 0 || address < pageStart || uint64_t{address - pageStart} + length > pageSize) {
        return 0;
    }
    std::vector<uint8_t> page(pageSize);
    if (!HaltCPU() || !ReadRange(pageStart, pageSize, page.data())) {
        return 0;
    }
    const bool blank = std::all_of(page.begin(), page.end(), [](uint8_t b) { return b == 0xFF; });
    if (blank) {
        return ProgramBySRAM(data, length, address) ? 1 : 0;
    }
    std::memcpy(page.data() + (address - pageStart), data, length);
    if (!ErasePageAt(address)) {
        return 0;
    }
    if (!ProgramBySRAM(page.data(), pageSize, pageStart)) {
        SimpleStr text;
        text.Format("Rewriting the page at 0x%08X failed after its erase: the page's other bytes are lost.",
                    pageStart);
        ShowMessageText(text);
        return 0;
    }
    return 2;
}
