/*
 * Builds debug-port (DP) and access-port (AP) register accesses out of DAP transfers and turns
 * each raw acknowledge into a result word. CheckStatus is the hub: it recovers the link after a
 * failure, and the DP helpers repeat an access once when it reports a cleared error, while AP
 * accesses are not repeated. The packed operations put several register items into one packet, use
 * the number of acknowledged items to find where it stopped, and finish by the path a single
 * access would take. State is shared through session_: currentAp, the cached CSW, and a cache
 * telling whether CSW and SELECT are known, which has to be updated or dropped whenever either
 * register may have changed.
 */
#include "probe/qzdap_core.h"

#include <algorithm>
#include <array>
#include <vector>

#include "probe/arm_registers.h"
#include "probe/dap_result.h"
#include "probe/link_config.h"
#include "probe/transfer_budget.h"

namespace qz::probe {

using namespace arm;

namespace {

constexpr int kIdentifyListWords = 256;
constexpr uint16_t kRegisterMatchRetry = 100;
constexpr int kCoreRegisterBits = 21;  // R0-R12, SP, LR, DebugReturnAddress, xPSR, MSP, PSP, special, ...
constexpr int kFpscrBit = 31;
constexpr uint8_t kRegisterAddressBits = 0x0C;  // A[3:2] of a DP or AP register

// Maps a mask bit to the register number written to DCRSR: bits 0 to 20 go unchanged, bit 31 is
// FPSCR, and bit 35 gives kDcrsrS0 + 3. Bits 21 to 30 would make bit - 32 negative and wrap, so
// callers filter with TransfersRegister first.
uint32_t Selector(int bit) {
    if (bit < kCoreRegisterBits) {
        return static_cast<uint32_t>(bit);
    }
    return bit == kFpscrBit ? kDcrsrFpscr : kDcrsrS0 + static_cast<uint32_t>(bit - 32);
}

// Bits 21 to 30 have no register and are passed over without an error. Bit 31 is let through by
// the second comparison because it stands for FPSCR.
bool TransfersRegister(uint64_t mask, int bit) {
    return ((mask >> bit) & 1u) && (bit < kCoreRegisterBits || bit >= kFpscrBit);
}

}  // namespace

// The plain back end has no memory path: every operation answers 1.
uint32_t QZDap_Core::ReadD32(uint32_t, uint32_t&) {
    return kResultMissing;
}
uint32_t QZDap_Core::ReadD16(uint32_t, uint16_t&) {
    return kResultMissing;
}
uint32_t QZDap_Core::ReadD8(uint32_t, uint8_t&) {
    return kResultMissing;
}
uint32_t QZDap_Core::WriteD32(uint32_t, uint32_t) {
    return kResultMissing;
}
uint32_t QZDap_Core::WriteD16(uint32_t, uint16_t) {
    return kResultMissing;
}
uint32_t QZDap_Core::WriteD8(uint32_t, uint8_t) {
    return kResultMissing;
}
uint32_t QZDap_Core::ReadBlock(uint32_t, std::span<uint8_t>) {
    return kResultMissing;
}
uint32_t QZDap_Core::WriteBlock(uint32_t, std::span<const uint8_t>) {
    return kResultMissing;
}
uint32_t QZDap_Core::ReadMem(uint32_t&, std::span<uint8_t>) {
    return kResultMissing;
}
uint32_t QZDap_Core::WriteMem(uint32_t&, std::span<const uint8_t>) {
    return kResultMissing;
}
size_t QZDap_Core::RunAccesses(std::span<MemoryAccess> accesses) {
    for (size_t i = 0; i < accesses.size(); ++i) {
        accesses[i].result = RunAccess(accesses[i]);
        if (accesses[i].result != kResultOk) {
            return i;
        }
    }
    return accesses.size();
}

// `runEnd` must not answer less than `at`, since end - at is unsigned and would wrap. Only the
// single accesses get their result stored here; `runPacked` has to fill in the results of the
// accesses it is handed.
size_t QZDap_Core::RunInPackedRuns(std::span<MemoryAccess> accesses,
                                   const std::function<size_t(size_t)>& runEnd,
                                   const std::function<size_t(std::span<MemoryAccess>)>& runPacked) {
    size_t at = 0;
    while (at < accesses.size()) {
        const size_t end = runEnd(at);
        if (end == at) {
            accesses[at].result = RunAccess(accesses[at]);
            if (accesses[at].result != kResultOk) {
                return at;
            }
            ++at;
            continue;
        }
        const size_t stop = runPacked(accesses.subspan(at, end - at));
        // `stop` counts from the start of the run, so it is shifted back to a list index: a run
        // over 2 to 4 that answers 1 failed at access 3.
        if (stop < end - at) {
            return at + stop;
        }
        at = end;
    }
    return accesses.size();
}

uint32_t QZDap_Core::RunAccess(MemoryAccess& access) {
    switch (access.kind) {
        case MemoryAccess::Kind::WriteWord:
            return WriteD32(access.address, access.value);
        // The value is passed by reference, so the word read lands in the caller's access struct.
        case MemoryAccess::Kind::ReadWord:
            return ReadD32(access.address, access.value);
        case MemoryAccess::Kind::ReadBlock: {
            // ReadMem moves its address forward as it transfers; the copy keeps the caller's
            // access.address as it was given.
            uint32_t at = access.address;
            return ReadMem(at, std::span<uint8_t>(access.buffer, access.length));
        }
        case MemoryAccess::Kind::WriteBlock: {
            uint32_t at = access.address;
            return WriteMem(at, std::span<const uint8_t>(access.buffer, access.length));
        }
        default:
            return kResultBadArgument;
    }
}

uint32_t QZDap_Core::DebugInit() {
    return kResultMissing;
}
uint32_t QZDap_Core::DebugDeInit() {
    return kResultMissing;
}

// The class put into the answer decides what follows. A WAIT is reported in the transfer class and
// is not repeated, while a FAULT or a missing acknowledge whose recovery worked is reported as a
// cleared error, which RepeatDpAccess answers with one more attempt. If the recovery itself fails,
// its word is merged with the acknowledge, so both causes stay visible.
uint32_t QZDap_Core::CheckStatus(uint32_t word) {
    if (word != kResultOk) {
        session_.apCache.Forget();  // whatever failed may have left CSW or SELECT unknown
    }
    switch (word) {
        case kResultOk:
            return kResultOk;
        case kAckWait: {
            // The probe has used up its WAIT retries: abandon the hung access point
            // transaction, so that the next access is not answered WAIT as well.
            uint32_t a = Abort(kAbortDapAbort);
            return a != kResultOk ? (kAckWait | a) : (kResultTransferClass | kAckWait);
        }
        case kAckFault: {
            uint32_t a = Abort(kAbortErrors);
            return a != kResultOk ? (kAckFault | a) : (kResultErrorCleared | kAckFault);
        }
        case kAckNone: {
            // The identification list is needed for the call only; its contents are dropped and
            // just the result word counts.
            std::array<uint32_t, kIdentifyListWords> ids{};
            int count = 0;
            uint32_t a = IdentifyTarget(session_, ids, count);
            return a != kResultOk ? (kAckNone | ComposeIdentifyFailure(a)) : (kResultErrorCleared | kAckNone);
        }
        default:
            return word | kResultTransferClass;
    }
}

// The command's word is answered directly instead of going through CheckStatus, which calls this
// method and would otherwise recurse on a failing ABORT. The cache is dropped before sending, so
// it is also gone when the command fails.
uint32_t QZDap_Core::Abort(uint32_t mask) {
    if (session_.exchange == nullptr) {
        return kResultWriteFailed | kResultAbortFailed;
    }
    session_.apCache.Forget();
    DapCommands dap(*session_.exchange);
    uint32_t w = dap.WriteAbort(mask);
    return w != kResultOk ? (w | kResultAbortFailed) : kResultOk;
}

// The word returned is the raw acknowledge, so the caller still has to pass it through CheckStatus
// or DpAccessAfterFailure. The ABORT's outcome is kept apart in `abortWord`, and the register
// cache is dropped only when an ABORT is really sent.
uint32_t QZDap_Core::TransferBehindAbort(uint32_t abortMask, std::span<TransferItem> items, size_t& done,
                                         uint32_t& abortWord) {
    done = 0;
    abortWord = kResultOk;
    if (session_.exchange == nullptr) {
        abortWord = abortMask != 0 ? (kResultWriteFailed | kResultAbortFailed) : kResultOk;
        return kResultWriteFailed;
    }
    DapCommands dap(*session_.exchange);
    if (abortMask == 0) {
        return dap.TransferPacket(items, done);
    }
    session_.apCache.Forget();
    const uint32_t ack = dap.AbortAndTransfer(abortMask, items, abortWord, done);
    if (abortWord != kResultOk) {
        abortWord |= kResultAbortFailed;
    }
    return ack;
}

uint32_t QZDap_Core::DpAccessesBehindAbort(uint32_t abortMask, std::span<TransferItem> items,
                                           uint32_t& abortWord) {
    size_t done = 0;
    const uint32_t ack = TransferBehindAbort(abortMask, items, done, abortWord);
    // The caller must look at `abortWord` too: a result of OK alone does not mean that the items
    // were transferred.
    if (abortWord != kResultOk) {
        return kResultOk;  // answered by the ABORT's word
    }
    // With three items and done = 1, item 0 stands, item 1 has its first attempt judged from `ack`
    // and may be repeated, and item 2 starts afresh with its own two attempts. When the whole
    // packet succeeded, done equals the size and the loop does not run.
    for (size_t i = done; i < items.size(); ++i) {
        TransferItem& item = items[i];
        const bool read = (item.request & kItemRead) != 0;
        const uint8_t reg = static_cast<uint8_t>(item.request) & kRegisterAddressBits;
        const uint32_t w = i == done ? DpAccessAfterFailure(ack, read, reg, item.data)
                                     : DpAccessWithRepeat(read, reg, item.data);
        if (w != kResultOk) {
            return w;
        }
    }
    return kResultOk;
}

uint32_t QZDap_Core::DpAccessOnce(bool read, uint8_t reg, uint32_t& value) {
    if (session_.exchange == nullptr) {
        return kResultWriteFailed | kResultTransferClass;
    }
    DapCommands dap(*session_.exchange);
    // Only A[3:2] reach the request byte: other bits would turn it into another command.
    const uint8_t a = reg & kRegisterAddressBits;
    uint32_t w = read ? dap.ReadRegister(a | dap::kReqRnW, value) : dap.WriteRegister(a, value);
    w = CheckStatus(w);
    // SELECT is noted only once its write is acknowledged. After a failure CheckStatus has already
    // marked it unknown.
    if (w == kResultOk && !read && a == kDpSelect) {
        NoteSelect(value);
    }
    return w;
}

uint32_t QZDap_Core::DpAccessWithRepeat(bool read, uint8_t reg, uint32_t& value) {
    auto once = [&]() { return DpAccessOnce(read, reg, value); };
    return RepeatDpAccess(once(), once);
}

// The attempt inside the packet counts as the first, so at most one new access is made, just as
// for a single DP access. CheckStatus runs before the repeat because it clears the error that
// would make the repeat fail too.
uint32_t QZDap_Core::DpAccessAfterFailure(uint32_t ack, bool read, uint8_t reg, uint32_t& value) {
    auto once = [&]() { return DpAccessOnce(read, reg, value); };
    return RepeatDpAccess(CheckStatus(ack), once);
}

// Only a cleared error earns a second attempt. If that one also ends in a cleared error, there is
// no third: the answer is changed to carry kResultAbortFailed, so that callers do not take it for
// a condition worth repeating.
template <typename Once>
uint32_t QZDap_Core::RepeatDpAccess(uint32_t first, Once& once) {
    if (ResultClass(first) != kResultErrorCleared) {
        return first;
    }
    const uint32_t w = once();
    if (ResultClass(w) == kResultErrorCleared) {
        return (w >> 16) | kResultAbortFailed;
    }
    return w;
}

// Each access port has its own CSW, so selecting another port makes the cached one unusable, while
// a change of bank on the same port keeps it. session_.currentAp is not touched here; the code
// that switches ports sets it.
void QZDap_Core::NoteSelect(uint32_t select) {
    ApRegisterCache& cache = session_.apCache;
    if (cache.cswKnown && cache.cswAp != (select >> kSelectApShift)) {
        cache.cswKnown = false;
    }
    cache.selectKnown = true;
    cache.select = select;
}

uint32_t QZDap_Core::ReadDP(uint8_t reg, uint32_t& value) {
    return DpAccessWithRepeat(true, reg, value);
}

uint32_t QZDap_Core::WriteDP(uint8_t reg, uint32_t value) {
    return DpAccessWithRepeat(false, reg, value);
}

// Made once, with no repeat after a cleared error. Only A[3:2] go into the request, so the port
// and the register bank must already be in SELECT.
uint32_t QZDap_Core::ReadAP(uint8_t reg, uint32_t& value) {
    if (session_.exchange == nullptr) {
        return kResultWriteFailed | kResultTransferClass;
    }
    DapCommands dap(*session_.exchange);
    return CheckStatus(
        dap.ReadRegister(static_cast<uint8_t>((reg & kRegisterAddressBits) | dap::kReqApNDp), value));
}

uint32_t QZDap_Core::WriteAP(uint8_t reg, uint32_t value) {
    if (session_.exchange == nullptr) {
        return kResultWriteFailed | kResultTransferClass;
    }
    // The bank is not compared, so writing the same offset in another bank also drops the cached
    // CSW; that costs no more than one extra read.
    if ((reg & kRegisterAddressBits) == kApCsw) {
        session_.apCache.cswKnown = false;  // known again once read back
    }
    DapCommands dap(*session_.exchange);
    return CheckStatus(dap.WriteRegister((reg & kRegisterAddressBits) | dap::kReqApNDp, value));
}

// On return SELECT is left on bank 0xF and currentAp on the last port selected, so a caller has to
// select its port and bank again before plain MEM-AP accesses.
uint32_t QZDap_Core::ReadApIdrs(std::span<uint32_t> idrs) {
    constexpr uint32_t kIdBank = 0xF0;
    constexpr uint8_t kIdr = 0x0C;
    auto select = [&](size_t port) { return (static_cast<uint32_t>(port) << kSelectApShift) | kIdBank; };
    if (session_.exchange == nullptr) {
        return idrs.empty() ? kResultOk : (kResultWriteFailed | kResultTransferClass);
    }
    std::vector<TransferItem> items;
    for (size_t port = 0; port < idrs.size();) {
        // Per port its SELECT write and IDR read, as many ports as fit.
        TransferBudget budget(RoomOf(*session_.exchange));
        items.clear();
        for (size_t next = port; next < idrs.size(); ++next) {
            const TransferItem pair[] = {{kReqDpSelect, select(next)},
                                         {static_cast<uint32_t>(kIdr | dap::kReqApNDp) | kItemRead, 0}};
            if (!budget.Take(pair)) {
                break;
            }
            items.insert(items.end(), std::begin(pair), std::end(pair));
        }
        DapCommands dap(*session_.exchange);
        size_t done = 0;
        const uint32_t ack = dap.TransferPacket(items, done);
        // Items alternate between SELECT and IDR, so done / 2 ports are complete. Starting at port
        // 0 with done = 5, ports 0 and 1 are stored and (5 - 1) / 2 = 2 is the port now selected,
        // its IDR read having failed. With done = 4, port 1 is still selected and the SELECT write
        // for port 2 failed.
        for (size_t i = 0; i < done / 2; ++i) {
            idrs[port + i] = items[2 * i + 1].data;
        }
        if (done > 0) {
            const size_t last = port + (done - 1) / 2;
            // The packet wrote SELECT without passing through DpAccessOnce, so the cache is told
            // here. This comes before the failure handling, which may drop the cache again.
            NoteSelect(select(last));
            session_.currentAp = static_cast<uint32_t>(last);
        }
        port += done / 2;
        if (ack == kResultOk) {
            continue;
        }
        // Each failure is answered as the single access would answer it: an IDR read at once, a
        // SELECT write after one more attempt, as WriteDP makes it.
        if (done % 2 == 1) {
            return CheckStatus(ack);
        }
        uint32_t portSelect = select(port);
        if (uint32_t w = DpAccessAfterFailure(ack, false, kDpSelect, portSelect)) {
            return w;
        }
        session_.currentAp = static_cast<uint32_t>(port);
        if (uint32_t w = ReadAP(kIdr, idrs[port])) {
            return w;
        }
        // This port was finished by single accesses; the next round goes back to packing from the
        // port after it.
        ++port;
    }
    return kResultOk;
}

uint32_t QZDap_Core::CheckStickyErrors() {
    uint32_t ctrlStat = 0;
    if (uint32_t w = ReadDP(kDpCtrlStat, ctrlStat)) {
        return w;
    }
    return ClearStickyFlags(ctrlStat);
}

uint32_t QZDap_Core::StickyCheckAfterFailedRead(uint32_t ack) {
    uint32_t ctrlStat = 0;
    if (uint32_t w = DpAccessAfterFailure(ack, true, kDpCtrlStat, ctrlStat)) {
        return w;
    }
    return ClearStickyFlags(ctrlStat);
}

// A nonzero answer means that an error was flagged, even when clearing it worked. The high half of
// CTRL/STAT is kept and the low half replaced: 0xF0000020 gives 0xF0000000 with
// kResultErrorCleared added. On JTAG the whole value read is written back, which leaves the
// power-up request bits as they were.
uint32_t QZDap_Core::ClearStickyFlags(uint32_t ctrlStat) {
    const uint32_t flagged = (ctrlStat & 0xFFFF0000u) | kResultErrorCleared;
    if (session_.wireKind == kWireKindSwd) {
        // On SW-DP these flags are read-only in CTRL/STAT and are cleared through ABORT.
        if (ctrlStat & (kStickyErr | kWDataErr)) {
            if (uint32_t w = Abort(kAbortErrors)) {
                return w;
            }
            return flagged;
        }
    } else if (ctrlStat & kStickyErr) {
        // On JTAG-DP the sticky flags clear by writing ones to them.
        if (uint32_t w = WriteDP(kDpCtrlStat, ctrlStat)) {
            return w;
        }
        return flagged;
    }
    return kResultOk;
}

// The cached CSW counts only if it was read from the port now selected. The read goes to the bank
// in SELECT, so bank 0 must be selected.
uint32_t QZDap_Core::KnowCsw() {
    ApRegisterCache& cache = session_.apCache;
    if (cache.cswKnown && cache.cswAp == session_.currentAp) {
        return kResultOk;
    }
    if (uint32_t w = ReadAP(kApCsw, session_.cachedCsw)) {
        return w;
    }
    NoteCswRead(session_.cachedCsw);
    return kResultOk;
}

void QZDap_Core::NoteCswRead(uint32_t csw) {
    session_.cachedCsw = csw;
    session_.apCache.cswKnown = true;
    session_.apCache.cswAp = session_.currentAp;
}

// Works on cachedCsw, so KnowCsw has to succeed first. `wanted` may hold bits of the size and
// increment fields only; any other bit would keep the comparison from matching and cause a CSW
// write on every access.
size_t QZDap_Core::AddCswChange(uint32_t wanted, std::vector<TransferItem>& items) {
    constexpr uint32_t kFields = kCswSizeMask | kCswAddrIncMask;
    if ((session_.cachedCsw & kFields) == wanted) {
        return items.size();
    }
    // cachedCsw changes before the write is sent. Clearing cswKnown along with it makes KnowCsw
    // read the register again if the packet fails.
    session_.cachedCsw = (session_.cachedCsw & ~kFields) | wanted;
    session_.apCache.cswKnown = false;  // known again once read back
    items.push_back({kReqApCsw, session_.cachedCsw});
    // The read-back shows what the port accepted, as it need not support every size or increment
    // mode.
    items.push_back({kReqApCsw | kItemRead, 0});
    return items.size() - 1;
}

// The indexes depend on the case. A read with the CSW already right has TAR at 0, DRW at 1 and
// CTRL/STAT at 2. A write that changes CSW has the CSW write and read-back at 0 and 1, TAR at 2,
// DRW at 3, RDBUFF at 4 and CTRL/STAT at 5.
uint32_t QZDap_Core::AccessData(uint32_t cswSize, uint32_t address, bool read, uint32_t& drw, bool& reached) {
    reached = false;
    if (uint32_t w = KnowCsw()) {
        return w;
    }
    if (session_.exchange == nullptr) {
        return CheckStatus(kResultWriteFailed);
    }
    std::vector<TransferItem> items;
    items.reserve(5);
    const size_t cswReadAt = AddCswChange(cswSize, items);
    const size_t tarAt = items.size();
    items.push_back({kReqApTar, address});
    items.push_back({read ? (kReqApDrw | kItemRead) : kReqApDrw, read ? 0 : drw});
    if (!read) {
        // A posted write's acknowledge arrives with the next read: RDBUFF takes it as the end of
        // a plain write command would, before CTRL/STAT is looked at.
        items.push_back({kReqDpRdbuff | kItemRead, 0});
    }
    const size_t dataEnd = items.size();
    items.push_back({kReqDpCtrlStat | kItemRead, 0});
    DapCommands dap(*session_.exchange);
    size_t done = 0;
    const uint32_t ack = dap.TransferPacket(items, done);
    // When no CSW change was added, both indexes are equal and the item there is TAR, which must
    // not be taken for a CSW value.
    if (cswReadAt < tarAt && done > cswReadAt) {
        NoteCswRead(items[cswReadAt].data);
    }
    if (done < tarAt) {
        return CheckStatus(ack);  // the CSW change failed: no access was made
    }
    reached = true;
    // TAR, DRW or, for a write, RDBUFF failed. A failed read answers 0 instead of leaving the
    // caller's old value, and a failed write may or may not have reached memory.
    if (done < dataEnd) {
        if (read) {
            drw = 0;
        }
        return CheckStatus(ack);
    }
    if (read) {
        drw = items[tarAt + 1].data;
    }
    // The data went through and only the CTRL/STAT read failed, so that read alone is repeated;
    // the memory access is not made twice.
    if (ack != kResultOk) {
        return StickyCheckAfterFailedRead(ack);
    }
    return ClearStickyFlags(items.back().data);
}

uint32_t QZDap_Core::InitAP() {
    ReadAP(kApCsw, session_.cachedCsw);
    // Only the size and increment fields are replaced and the two control settings added; the
    // other CSW bits stay as the port reported them.
    uint32_t csw = (session_.cachedCsw & ~(kCswSizeMask | kCswAddrIncMask)) | kCswSize32;
    csw |= kCswMasterDebug | kCswHprotData;
    session_.cachedCsw = csw;
    session_.apCache.cswKnown = false;  // known again once read back
    if (session_.exchange == nullptr) {
        return kResultWriteFailed | kResultTransferClass;
    }
    // The write and its read-back share a packet.
    std::array<TransferItem, 2> items{{{kReqApCsw, csw}, {kReqApCsw | kItemRead, 0}}};
    DapCommands dap(*session_.exchange);
    size_t done = 0;
    const uint32_t ack = dap.TransferPacket(items, done);
    uint32_t w = kResultOk;
    if (done == 0) {
        CheckStatus(ack);  // the write failed; the read-back still goes, alone
        w = ReadAP(kApCsw, session_.cachedCsw);
    } else if (done == 1) {
        // The write was acknowledged but its read-back was not, so CSW stays unknown and the
        // failure is returned.
        w = CheckStatus(ack);
    } else {
        session_.cachedCsw = items[1].data;
    }
    if (w == kResultOk) {
        NoteCswRead(session_.cachedCsw);
    }
    return w;
}

// Answers the raw word, unchecked. If setting the match retry fails, `done` is still 0, so callers
// treat it as a list that stopped at its first item.
uint32_t QZDap_Core::RunCoreRegisterItems(std::vector<TransferItem>& items, size_t& done) {
    done = 0;
    if (session_.exchange == nullptr) {
        return kResultWriteFailed;
    }
    DapCommands dap(*session_.exchange);
    if (uint32_t w = dap.UseMatchRetry(kRegisterMatchRetry, session_.Link())) {
        return w;
    }
    return dap.TransferPackets(items, done);
}

// TAR must be written before SELECT: in bank 1 the same register offset is BD1. With TAR at DHCSR,
// BD0, BD1 and BD2 reach DHCSR, DCRSR and DCRDR without moving TAR for each step. The list expects
// bank 0 to be selected when it starts.
std::vector<TransferItem> QZDap_Core::CoreRegisterBankItems() const {
    return {
        {kReqMatchMask, kDhcsrSRegRdy},
        {kReqApTar, kDhcsr},
        {kReqDpSelect, (session_.currentAp << kSelectApShift) | kSelectBank1},
    };
}

// Nothing is stored unless all register items succeeded and no sticky flag was set; a null array
// just drops its values. FPSCR goes to coreRegs[31], so that array needs 32 entries when bit 31 is
// asked for.
uint32_t QZDap_Core::GetARMRegs(uint32_t* coreRegs, uint32_t* fpRegs, uint64_t mask) {
    if (mask == 0) {
        return kResultBadArgument;
    }
    uint32_t bank0 = session_.currentAp << kSelectApShift;
    std::vector<TransferItem> items = CoreRegisterBankItems();
    std::vector<int> bits;
    for (int bit = 0; bit < 64; ++bit) {
        if (!TransfersRegister(mask, bit)) {
            continue;
        }
        // Writing DCRSR starts the transfer from the core, and DCRDR is valid only once S_REGRDY
        // is set, so the match read has to stand between the two.
        items.push_back({kReqApTar, Selector(bit)});  // BD1: DCRSR
        items.push_back({kReqApBd0 | kItemReadMatch, kDhcsrSRegRdy});
        items.push_back({kReqApBd2 | kItemRead, 0});  // DCRDR
        bits.push_back(bit);
    }
    // For mask 0x3 the bank items are 0 to 2, R0 takes 3 to 5 and R1 takes 6 to 8, so this is 9 -
    // 6 = 3 and the value of R1 is at 3 + 3 + 2 = 8. CTRL/STAT is then at 9 and the restoring
    // SELECT at 10.
    const size_t firstRegister = items.size() - 3 * bits.size();
    // The sticky-flag check, then bank 0 again: plain AP accesses must not land in the banked
    // registers.
    const size_t ctrlStatAt = items.size();
    items.push_back({kReqDpCtrlStat | kItemRead, 0});
    const size_t restoreAt = items.size();
    items.push_back({kReqDpSelect, bank0});

    size_t done = 0;
    const uint32_t ack = RunCoreRegisterItems(items, done);
    uint32_t w = kResultOk;
    if (done < ctrlStatAt) {
        w = CheckStatus(ack);
    } else if (done == ctrlStatAt) {
        w = StickyCheckAfterFailedRead(ack);
    } else {
        w = ClearStickyFlags(items[ctrlStatAt].data);
    }
    if (w != kResultOk) {
        // Bank 0 is selected again even after a failure, or later TAR and DRW accesses would hit
        // the banked registers. The outcome of this write is dropped so that the first failure is
        // the one reported.
        WriteDP(kDpSelect, bank0);
        return w;
    }
    for (size_t i = 0; i < bits.size(); ++i) {
        const int bit = bits[i];
        const uint32_t value = items[firstRegister + 3 * i + 2].data;
        if (bit < 32) {
            if (coreRegs != nullptr) {
                coreRegs[bit] = value;
            }
        } else if (fpRegs != nullptr) {
            fpRegs[bit - 32] = value;
        }
    }
    // The values are already stored; only the return to bank 0 failed and gets its second attempt.
    // A failure here is still returned although the arrays are filled.
    if (done == restoreAt) {
        return DpAccessAfterFailure(ack, false, kDpSelect, bank0);
    }
    NoteSelect(bank0);
    return kResultOk;
}

// `coreRegs` is required even when the mask names floating-point registers only. A zero mask is
// accepted, unlike in GetARMRegs: it sends just the bank items, the restoring SELECT and the flag
// check.
uint32_t QZDap_Core::SetARMRegs(const uint32_t* coreRegs, const uint32_t* fpRegs, uint64_t mask) {
    if (coreRegs == nullptr || ((mask >> 32) != 0 && fpRegs == nullptr)) {
        return kResultBadArgument;
    }
    uint32_t bank0 = session_.currentAp << kSelectApShift;
    std::vector<TransferItem> items = CoreRegisterBankItems();
    for (int bit = 0; bit < 64; ++bit) {
        if (!TransfersRegister(mask, bit)) {
            continue;
        }
        const uint32_t value = bit < 32 ? coreRegs[bit] : fpRegs[bit - 32];
        // The value has to be in DCRDR before the DCRSR write starts the transfer into the core;
        // the match read then waits for its end before the next register overwrites DCRDR.
        items.push_back({kReqApBd2, value});                         // DCRDR
        items.push_back({kReqApTar, Selector(bit) | kDcrsrRegWnR});  // BD1: DCRSR
        items.push_back({kReqApBd0 | kItemReadMatch, kDhcsrSRegRdy});
    }
    const size_t restoreAt = items.size();
    items.push_back({kReqDpSelect, bank0});
    const size_t ctrlStatAt = items.size();
    items.push_back({kReqDpCtrlStat | kItemRead, 0});

    size_t done = 0;
    const uint32_t ack = RunCoreRegisterItems(items, done);
    if (done < restoreAt) {
        // The error is cleared before SELECT is written, because SW-DP answers FAULT to that write
        // while a sticky flag is set.
        const uint32_t w = CheckStatus(ack);
        WriteDP(kDpSelect, bank0);
        return w;
    }
    if (done == restoreAt) {
        if (uint32_t w = DpAccessAfterFailure(ack, false, kDpSelect, bank0)) {
            return w;
        }
        // The packet stopped before its CTRL/STAT read, so the flags are read separately; without
        // this a failed register write could go unnoticed.
        return CheckStickyErrors();
    }
    // SELECT was acknowledged inside the packet, so the cache is updated first; an ABORT in the
    // flag check below may then drop it.
    NoteSelect(bank0);
    if (done == ctrlStatAt) {
        return StickyCheckAfterFailedRead(ack);
    }
    return ClearStickyFlags(items[ctrlStatAt].data);
}

}  // namespace qz::probe
