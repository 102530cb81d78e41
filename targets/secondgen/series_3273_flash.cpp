// Series 3273's flash operations over the second-generation controller's 3273 variant: unlock,
// bank and page erase by page-table index, double-word programming, the OTP write and
// programming through the routine.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/sleep.h"
#include "targets/bus_sequence.h"
#include "targets/fmc_steps.h"
#include "targets/secondgen/series_3273.h"
#include "targets/secondgen/series_3273_regs.h"
#include "targets/write_behind_bus.h"

using namespace qz::targets;
using namespace qz::targets::series3273;
using fmcsteps::OpResult;
using fmcsteps::PollResult;
using fmcsteps::ReadBudget;

namespace {

constexpr int32_t kPageErasePolls = 100;
constexpr int32_t kProgramPolls = 1000;
constexpr int32_t kPagesPerBank = 256;
constexpr uint32_t kDoubleWord = 8;
// Let the last page erase of a range settle before PER and the page fields are cleared.
constexpr uint32_t kRangeEraseSettleMs = 20;

// Reads STAT and writes it back with every flag set, so flags an earlier operation left do not
// decide this one.
void ClearFlags(TargetBus& bus, uint32_t base) {
    uint32_t stat = 0;
    bus.ReadWord(base + kStat, stat);
    bus.WriteWord(base + kStat, stat | kStatFlags);
}

// True when the bytes read and every one is erased.
bool ReadErased(TargetBus& bus, uint32_t address, uint32_t length) {
    std::vector<uint8_t> bytes(length);
    return bus.ReadBlock(address, bytes.data(), length) &&
           std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

fmcsteps::Operation ControllerOperation(uint32_t base, uint32_t opBits) {
    return fmcsteps::Operation{base + kStat, base + kCtl, 0, opBits, kCtlStart, kStatBusy, kStatErrors};
}

}  // namespace

int32_t QZ32MCU_3273::UnlockFlash() {
    const fmcsteps::KeyUnlock unlock{ControllerBase + kCtl, kCtlLock, false, ControllerBase + kKey,
                                     fmcsteps::kFlashKeys,  2,        1};
    return fmcsteps::OpenWithKeys(Bus(), unlock) ? 1 : 0;
}

// An error flag or a wait that runs out fails the erase; the erase bits are cleared and the
// controller locked on every way out, as on success.
int32_t QZ32MCU_3273::EraseChip() {
    StartProgress(1);
    TargetBus& bus = Bus();
    const uint32_t base = ControllerBase;
    ClearFlags(bus, base);
    ReadBudget budget{ErasePollLimit};
    uint32_t stat = 0;
    if (!fmcsteps::WaitIdle(bus, secondgen::kMap, base, budget, stat) || !UnlockFlash()) {
        return 0;
    }
    const OpResult result =
        fmcsteps::RunOperation(bus, ControllerOperation(base, kCtlMassErase), budget, stat);
    bus.SetBits(base + kCtl, kCtlLock);
    if (result != OpResult::Done) {
        return 0;
    }
    FinishProgress();
    return 1;
}

namespace {

// One page of a range whose PER is set: PER set again, the page fields, START, the wait and the
// clearing write-back (held on `bus` for the next read). Each write goes in one list with the
// read behind it; a list stops at its failed write. True when the page erased without an error
// flag.
bool ErasePageListed(WriteBehindBus& bus, uint32_t base, uint32_t fields) {
    const uint32_t ctlAddress = base + kCtl;
    const auto controlFailed = [&] {
        bus.PostModify(ctlAddress, 0, 0);  // PER stays set from page to page
        return false;
    };
    uint32_t ctl = 0;
    if (!bus.ReadWord(ctlAddress, ctl)) {
        return controlFailed();
    }
    // PER with the page fields' read behind it, then the fields with START's read: each list ends
    // at a failed write. No START goes while the fields may still name another page.
    BusSequence seq(bus);
    seq.Post(ctlAddress, ctl | kCtlPer);
    const LaterWord withPer = seq.ReadLater(ctlAddress);
    if (!seq.Flush()) {
        return controlFailed();
    }
    seq.Post(ctlAddress, (*withPer & ~kCtlPageFields) | fields);
    const LaterWord withFields = seq.ReadLater(ctlAddress);
    if (!seq.Flush()) {
        return controlFailed();
    }
    seq.Post(ctlAddress, *withFields | kCtlStart);
    uint32_t stat = 0;
    ReadBudget budget{kPageErasePolls};
    const bool polled =
        fmcsteps::Wait(seq, fmcsteps::IdlePoll(secondgen::kMap, base), budget, stat) == PollResult::Done;
    bus.PostModify(ctlAddress, 0, 0);
    return polled && (stat & kStatErrors) == 0;
}

}  // namespace

int32_t QZ32MCU_3273::ErasePages(int32_t first, int32_t last, bool countPages) {
    const uint32_t base = ControllerBase;
    WriteBehindBus bus(Bus());
    uint32_t stat = 0;
    bus.ReadWord(base + kStat, stat);
    bus.Post(base + kStat, stat | kStatFlags);  // flags an earlier operation left do not decide this one
    ReadBudget budget{kPageErasePolls};
    if (!fmcsteps::WaitIdle(bus, secondgen::kMap, base, budget, stat) || !UnlockFlash()) {
        return 0;
    }
    PagesPerBankMinusOne = kPagesPerBank - 1;
    bool erased = true;
    for (int32_t i = first; erased && i <= last; ++i) {
        const uint32_t fields = uint32_t(i / kPagesPerBank) << kCtlBankShift |
                                uint32_t(i % kPagesPerBank) << secondgen::kCtlPageShift;
        erased = ErasePageListed(bus, base, fields);
        if (erased && countPages) {
            AddProgress(1);
        }
    }
    if (erased && countPages) {
        qz::platform::SleepMs(kRangeEraseSettleMs);
    }
    bus.PostModify(base + kCtl, kCtlPageErase, 0);
    bus.Flush();
    return erased ? 1 : 0;
}

// An address in no page-table entry is refused before the controller is touched: the page
// fields would otherwise select the first page of bank 0.
int32_t QZ32MCU_3273::ErasePageAt(uint32_t address) {
    const int32_t page = PageIndexOf(address);
    return page < 0 ? 0 : ErasePages(page, page, false);
}

int32_t QZ32MCU_3273::EraseRange(uint32_t address, uint32_t length) {
    if (length == 0) {
        return 1;
    }
    const uint64_t end = uint64_t{address} + length - 1;
    const int32_t first = PageIndexOf(address);
    const int32_t last = end > UINT32_MAX ? -1 : PageIndexOf(uint32_t(end));
    if (first < 0 || last < first) {
        return 0;  // both ends must lie in the page table
    }
    StartProgress(last - first + 1);
    if (!ErasePages(first, last, true)) {
        return 0;
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_3273::ProgramDoubleWords(uint32_t address, const uint8_t* data, uint32_t length) {
    TargetBus& bus = Bus();
    const uint32_t base = ControllerBase;
    ReadBudget budget{kProgramPolls};
    uint32_t stat = 0;
    if (!fmcsteps::WaitIdle(bus, secondgen::kMap, base, budget, stat)) {
        return 0;
    }
    fmcsteps::Operation op = ControllerOperation(base, kCtlProgram);
    op.clearFlags = kStatFlags;
    op.startBit = 0;
    op.feed = [&bus, address, data, length] {
        return static_cast<bool>(bus.WriteBlock(address, data, length));
    };
    const OpResult result = fmcsteps::RunOperation(bus, op, budget, stat);
    if (result == OpResult::FlagError) {
        bus.WriteWord(base + kStat, stat & kStatFlags);
    }
    return result == OpResult::Done ? 1 : 0;
}

// The controller programs each double word once after its erase: the range is widened to whole
// double words with 0xFF bytes, and one that is not erased is refused before anything is written.
int32_t QZ32MCU_3273::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if (!UnlockFlash()) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    const uint32_t head = address % kDoubleWord;
    const uint64_t widened = (uint64_t{head} + length + kDoubleWord - 1) / kDoubleWord * kDoubleWord;
    const uint32_t start = address - head;
    if (start + widened > 0x100000000ull) {
        return 0;
    }
    std::vector<uint8_t> units(size_t(widened), 0xFF);
    std::copy_n(data, length, units.begin() + head);
    if (!ReadErased(Bus(), start, uint32_t(widened))) {
        return 0;
    }
    return ProgramDoubleWords(start, units.data(), uint32_t(widened));
}

// Only the double words whose buffer value differs from the OTP block are written: each can be
// programmed once, so writing the whole block would use up every one of them.
int32_t QZ32MCU_3273::WriteOneTPBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    TargetBus& bus = Bus();
    const auto size = uint32_t(std::clamp<int32_t>(OneTPSize, 0, int32_t(OneTPBuffer.size())));
    const uint32_t length = size - size % kDoubleWord;
    std::vector<uint8_t> current(length);
    if (!bus.ReadBlock(OneTPBase, current.data(), length)) {
        return 0;
    }
    std::vector<uint32_t> changed;
    for (uint32_t offset = 0; offset < length; offset += kDoubleWord) {
        const auto now = current.begin() + offset;
        if (!std::equal(now, now + kDoubleWord, OneTPBuffer.begin() + offset)) {
            if (!std::all_of(now, now + kDoubleWord, [](uint8_t b) { return b == 0xFF; })) {
                return 0;  // already programmed
            }
            changed.push_back(offset);
        }
    }
    for (uint32_t offset : changed) {
        if (!ProgramDoubleWords(OneTPBase + offset, OneTPBuffer.data() + offset, kDoubleWord)) {
            return 0;
        }
    }
    for (uint32_t offset : changed) {
        uint8_t written[kDoubleWord] = {};
        if (!bus.ReadBlock(OneTPBase + offset, written, kDoubleWord) ||
            !std::equal(written, written + kDoubleWord, OneTPBuffer.begin() + offset)) {
            return 0;
        }
    }
    return 1;
}
