// Series 32203: the two-bank controller's unlock, page and mass erases, double-word programming,
// the option page and HSM option double word, read protection, and the reset-halt after the
// bank preparation.
#include <algorithm>
#include <vector>

#include "platform/sleep.h"
#include "targets/arm_debug_regs.h"
#include "targets/dual/series_32203.h"
#include "targets/dual/series_32203_regs.h"
#include "targets/fmc_steps.h"
#include "targets/halt_sequence.h"
#include "targets/routine_images.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::dual;

namespace {

constexpr uint32_t kResetSettleMs = 200;

constexpr int32_t kEraseReads = 500;
constexpr uint32_t kEraseSleepMs = 33;
constexpr int32_t kLongWaitReads = 10000;
constexpr uint32_t kLongWaitSleepMs = 100;
constexpr int32_t kMassEraseReads = 500;
constexpr uint32_t kOptionSettleMs = 3000;

constexpr const char* kFmcError = "FMC has some error.";
constexpr const char* kSetFailed = "Fail to set option bytes";

bool HsmCoreInUse() {
    return SelectedAP == kHsmCoreAP;
}

// The registers of one bank.
struct Bank {
    uint32_t base;
    uint32_t Reg(uint32_t offset) const { return base + offset; }
};

}  // namespace

// A non-zero bank number means the second bank, whose registers lie kBankStride above the first.
// Bank 0 starts at BankControllerBase itself.
static Bank BankOf(const QZ32MCU_32203& target, int32_t bank) {
    return Bank{target.BankControllerBase + (bank != 0 ? kBankStride : 0)};
}

// ErasePageInBank and ProgramDoubleWords do not call this themselves, so their callers must have
// done so first. SetBits adds extraBits to the preparation bit; the second write replaces its
// whole word.
void QZ32MCU_32203::PrepareBanks(uint32_t extraBits) {
    Bus().SetBits(kBankPrepWord, kBankPrepBit | extraBits);
    Bus().WriteWord(kPowerWord, kPowerWordValue);
}

int32_t QZ32MCU_32203::ResetAndHaltCPU() {
    // InDebugFlag selects VECTRESET, which resets the processor core alone; otherwise SYSRESETREQ
    // asks for a system reset. The option writers also go through here, because new option bytes
    // take effect at a reset.
    PrepareBanks(kResetPrepBit);
    return ResetAndHalt(Bus(), InDebugFlag ? kAircrVectReset : kAircrSysResetRequest, kResetSettleMs) ? 1 : 0;
}

int32_t QZ32MCU_32203::RecognizeTarget(int32_t) {
    Bus().ReadWord(kIdWord0, MCUIdWords[0]);
    Bus().ReadWord(kIdWord1, MCUIdWords[1]);
    return TakePartByIdWords();
}

int32_t QZ32MCU_32203::ReadUID() {
    return 1;
}

int32_t QZ32MCU_32203::FreezePeripherals() {
    uint32_t readBack = 0;
    return Bus().SetBits(kFreezeWord, kFreezeBits) && Bus().ReadWord(kFreezeWord, readBack) ? 1 : 0;
}

// ---- Unlock and lock ----

static int32_t UnlockBankOf(QZ32MCU_32203& target, int32_t bank, int32_t firstPairs) {
    // Opens the bank in two rounds. The first uses firstPairs and its result is ignored; the
    // operation bits are then cleared, and the second round alone decides the return value. A
    // caller must therefore set PG after this call, since an unlock in between wipes it.
    const Bank b = BankOf(target, bank);
    // Each bank takes the flash keys plus its number.
    const fmcsteps::KeyPair keys{fmcsteps::kFlashKeys.first + uint32_t(bank),
                                 fmcsteps::kFlashKeys.second + uint32_t(bank)};
    const auto unlock = [&](int32_t pairs) {
        fmcsteps::KeyUnlock bankUnlock = fmcsteps::FlashUnlock(kBankMap, b.base, pairs);
        // Replaces the keys FlashUnlock filled in: bank 0 uses the flash keys as they stand, bank
        // 1 uses both keys plus one.
        bankUnlock.keys = keys;
        return fmcsteps::OpenWithKeys(target.Bus(), bankUnlock);
    };
    unlock(firstPairs);
    target.Bus().ClearBits(b.Reg(kCtl), kCtlOperations);
    return unlock(100) ? 1 : 0;
}

int32_t QZ32MCU_32203::UnlockBank0() {
    return UnlockBankOf(*this, 0, 1000);
}

int32_t QZ32MCU_32203::UnlockBank1() {
    return UnlockBankOf(*this, 1, 100);
}

int32_t QZ32MCU_32203::UnlockOPTBytes() {
    return UnlockFlash();
}

int32_t QZ32MCU_32203::LockBank(int32_t bank) {
    // The lock bit is written only when it is clear, and the answer comes from a second read. A 1
    // therefore means the controller reports itself locked, not merely that a write was sent; a
    // failed read gives 0.
    const Bank b = BankOf(*this, bank);
    uint32_t ctl = 0;
    if (!Bus().ReadWord(b.Reg(kCtl), ctl)) {
        return 0;
    }
    if ((ctl & kCtlLock) == 0) {
        Bus().WriteWord(b.Reg(kCtl), ctl | kCtlLock);
    }
    return Bus().ReadWord(b.Reg(kCtl), ctl) && (ctl & kCtlLock) != 0 ? 1 : 0;
}

static int32_t UnlockBankNumber(QZ32MCU_32203& target, int32_t bank) {
    return bank == 0 ? target.UnlockBank0() : target.UnlockBank1();
}

// The start of the bank's operations: flags cleared when any is set, the bank idle, unlocked.
static bool ClearFlagsAndUnlock(QZ32MCU_32203& target, int32_t bank) {
    // Flags left by an earlier operation would be taken for errors of the next one, because
    // erasing and programming judge their outcome by this status register. The result of the wait
    // is not used; the unlock alone decides the return value.
    TargetBus& bus = target.Bus();
    const Bank b = BankOf(target, bank);
    uint32_t stat = 0;
    if (bus.ReadWord(b.Reg(kStat), stat) && (stat & kStatFlags) != 0) {
        bus.WriteWord(b.Reg(kStat), kStatFlags);
    }
    fmcsteps::WaitIdle(bus, kBankMap, b.base, kBankMap.idleReads);
    return UnlockBankNumber(target, bank) != 0;
}

// ---- Erases ----

int32_t QZ32MCU_32203::ErasePageInBank(int32_t bank, uint32_t address) {
    TargetBus& bus = Bus();
    const Bank b = BankOf(*this, bank);
    uint32_t stat = 0;
    if (!ClearFlagsAndUnlock(*this, bank)) {
        return 0;
    }
    // With the bank open, zeroing the control register drops operation bits still set, so PER is
    // the one in force when the start bit goes in. The page address has to be in place before that
    // start.
    bus.WriteWord(b.Reg(kCtl), 0);
    fmcsteps::WaitIdle(bus, kBankMap, b.base, kBankMap.idleReads);
    bus.WriteWord(b.Reg(kAddr), address);
    bus.SetBits(b.Reg(kCtl), kCtlPer);
    bus.SetBits(b.Reg(kCtl), kCtlStart);
    qz::platform::SleepMs(kEraseSleepMs);
    const bool inTime = fmcsteps::WaitIdle(bus, kBankMap, b.base, kEraseReads);
    // The erase bit goes on every way out.
    const bool flagged = !bus.ReadWord(b.Reg(kStat), stat) || (stat & kStatEraseErrors) != 0;
    // The status was read before this unlock, so it describes the erase alone. Unlocking ahead of
    // the PER clear keeps the control register open for that write.
    const bool unlocked = UnlockBankNumber(*this, bank) != 0;
    bus.ClearBits(b.Reg(kCtl), kCtlPer);
    LockBank(bank);
    // An error flag, or a status that could not be read, outranks the other results and is
    // reported through Fail. A timeout or a failed unlock gives a plain 0. PER has been cleared
    // and the lock requested by then.
    if (flagged) {
        return Fail(kFmcError);
    }
    return unlocked && inTime ? 1 : 0;
}

int32_t QZ32MCU_32203::ErasePageAt(uint32_t address) {
    PrepareBanks();
    const int32_t area = AreaOf(address);
    // Areas 0 and 1 double as bank numbers, so the area is passed on as the bank. The special
    // areas and unknown addresses give 0 without an erase.
    return area == 0 || area == 1 ? ErasePageInBank(area, address) : 0;
}

int32_t QZ32MCU_32203::EraseRange(uint32_t address, uint32_t length) {
    // Refuses lengths of 0x80000000 and above, which are negative as int32_t.
    if (int32_t(length) < 0) {
        return 0;
    }
    const int32_t firstArea = AreaOf(address);
    if (firstArea == 2 || firstArea == 3) {
        return 0;  // the special areas are programmed once and never erased
    }
    PrepareBanks();
    StartProgress(length);
    LockBank(0);
    LockBank(1);
    StopWindowWatchdog();
    ArmFreeWatchdog();
    if (!UnlockFlash()) {
        return 0;
    }
    // Page by page through the page list, which lists what a page erase erases.
    const uint64_t end = uint64_t(address) + length;
    // Whole pages go, even where the range covers part of one. With 0x10000-byte pages, address
    // 0x08201000 and length 0x10000 erase the page at 0x08200000, step to 0x08210000, and erase
    // that page too because the end is 0x08211000. The 64-bit counter keeps the end from wrapping.
    // A zero length erases nothing.
    for (uint64_t a = address; a < end;) {
        const auto page = std::find_if(PageList.begin(), PageList.end(),
                                       [a](const PageRecord& p) { return a >= p.Start && a <= p.End; });
        const int32_t area = AreaOf(uint32_t(a));
        // The area is looked up again for each page because a range can cross from one area into
        // another, which may change the bank. An address outside the page list stops the run, with
        // the earlier pages already erased.
        if (page == PageList.end() || (area != 0 && area != 1)) {
            return 0;
        }
        if (!ErasePageInBank(area, page->Start)) {
            return 0;
        }
        uint32_t first = 0;
        // Reads back the first word of the page; checking a full range for blankness is left to
        // BlankCheck.
        if (Bus().ReadWord(page->Start, first) && first != 0xFFFFFFFF) {
            return 0;  // still not blank
        }
        AddProgress(page->Size);
        a = uint64_t(page->End) + 1;
    }
    FinishProgress();
    return 1;
}

// One half of a mass erase from `address`; false when it did not end in time or ended with an
// error (MER cleared either way).
static bool MassEraseHalf(QZ32MCU_32203& target, uint32_t address) {
    TargetBus& bus = target.Bus();
    const Bank b = BankOf(target, 0);
    // The address goes in before the start bit and tells the controller which half to erase; both
    // halves use bank 0's registers.
    bus.WriteWord(b.Reg(kAddr), address);
    bus.SetBits(b.Reg(kCtl), kCtlMer);
    bus.SetBits(b.Reg(kCtl), kCtlStart);
    const bool inTime = fmcsteps::WaitIdle(bus, kBankMap, b.base, kMassEraseReads, kLongWaitSleepMs);
    uint32_t stat = 0;
    if (!bus.ReadWord(b.Reg(kStat), stat) || (stat & kStatEraseErrors) != 0) {
        bus.ClearBits(b.Reg(kCtl), kCtlMer);
        ShowMessageText(kFmcError);
        return false;
    }
    if (!inTime) {
        bus.ClearBits(b.Reg(kCtl), kCtlMer);
    }
    return inTime;
}

int32_t QZ32MCU_32203::EraseChip() {
    PrepareBanks();
    const Bank b = BankOf(*this, 0);
    fmcsteps::WaitIdle(Bus(), kBankMap, b.base, kBankMap.idleReads);
    if (!UnlockFlash()) {
        return 0;
    }
    fmcsteps::WaitIdle(Bus(), kBankMap, b.base, kBankMap.idleReads);
    // The second address is Bank1Start, which RebuildLayout lowers when the HSM areas shrink the
    // main flash. A failure in the first half returns before the second is started.
    for (const uint32_t half : {FlashBase, Bank1Start}) {
        if (!MassEraseHalf(*this, half)) {
            return 0;
        }
        uint32_t ctl = 0;
        Bus().ReadWord(b.Reg(kCtl), ctl);
        // Leaves the controller open for the next half's MER or, after the second half, for the
        // final clear and lock.
        if (!UnlockBank0()) {
            return 0;
        }
    }
    Bus().ClearBits(b.Reg(kCtl), kCtlMer);
    LockBank(0);
    return 1;
}

// ---- Programming ----

int32_t QZ32MCU_32203::ProgramDoubleWords(int32_t bank, const uint8_t* data, uint32_t length,
                                          uint32_t address) {
    // Null data is accepted only with a zero length. Such an empty run unlocks the bank, writes
    // nothing, locks it again and succeeds.
    if (data == nullptr && length != 0) {
        return 0;
    }
    TargetBus& bus = Bus();
    const Bank b = BankOf(*this, bank);
    fmcsteps::WaitIdle(bus, kBankMap, b.base, kBankMap.idleReads);
    if (!UnlockBankNumber(*this, bank) || !ClearFlagsAndUnlock(*this, bank)) {
        return 0;
    }
    uint32_t stat = 0;
    // Rounds up to whole double words: 13 bytes give (13 + 7) / 8 * 8 = 16, and the last three
    // stay 0xFF, the erased value. The address is used as given; nothing here aligns it.
    std::vector<uint8_t> words((size_t(length) + 7) / 8 * 8, 0xFF);
    std::copy(data, data + length, words.begin());
    int32_t result = 1;
    for (size_t p = 0; p < words.size() && result; p += 8) {
        uint32_t low = 0;
        uint32_t high = 0;
        for (int i = 0; i < 4; ++i) {
            // Little-endian packing: bytes 0x11, 0x22, 0x33, 0x44 become 0x44332211 in the low
            // word, and the next four fill the high word the same way.
            low |= uint32_t(words[p + i]) << (8 * i);
            high |= uint32_t(words[p + 4 + i]) << (8 * i);
        }
        const uint32_t at = address + uint32_t(p);
        uint32_t oldLow = 0;
        uint32_t oldHigh = 0;
        if (!bus.ReadWord(at, oldLow) || !bus.ReadWord(at + 4, oldHigh)) {
            result = 0;
            break;
        }
        const bool erased = oldLow == 0xFFFFFFFF && oldHigh == 0xFFFFFFFF;
        // Skipping matching double words lets the same data be programmed again after a partly
        // failed run, which ProgramErasedOptions relies on. All-0xFF data is skipped even over a
        // programmed target, so it neither erases nor fails.
        if ((low == 0xFFFFFFFF && high == 0xFFFFFFFF) || (!erased && oldLow == low && oldHigh == high)) {
            continue;  // nothing to write, or already there
        }
        if (!erased) {
            result = 0;  // a programmed double word takes no other value
            break;
        }
        // PG with each double word: the unlock after the previous one cleared it.
        bus.SetBits(b.Reg(kCtl), kCtlPg);
        // Both data halves and the address must be loaded before the start bit, which sets off the
        // write of the 64-bit unit.
        bus.WriteWord(b.Reg(kDataLow), low);
        bus.WriteWord(b.Reg(kDataHigh), high);
        bus.WriteWord(b.Reg(kAddr), at);
        bus.SetBits(b.Reg(kCtl), kCtlStart);
        fmcsteps::WaitIdle(bus, kBankMap, b.base, kLongWaitReads, kLongWaitSleepMs);
        // The flags were cleared before the loop, so one found here belongs to this run. An
        // unreadable status counts as an error too.
        if (!bus.ReadWord(b.Reg(kStat), stat) || (stat & kStatFlags) != 0) {
            Fail(kFmcError);
            result = 0;
        } else if (!UnlockBankNumber(*this, bank)) {
            result = 0;
        }
    }
    // The breaks above lead here as well, so PG is cleared and the lock requested before a failure
    // is returned.
    fmcsteps::WaitIdle(bus, kBankMap, b.base, kBankMap.idleReads);
    bus.ClearBits(b.Reg(kCtl), kCtlPg);
    LockBank(bank);
    return result;
}

int32_t QZ32MCU_32203::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    PrepareBanks();
    // The area of the start address decides the bank for the whole run, so a run must stay within
    // one area. Area 3 is written through bank 1 and is refused unless the HSM core is selected.
    switch (AreaOf(address)) {
        case 0:
        case 2:
            return ProgramDoubleWords(0, data, length, address);
        case 1:
            return ProgramDoubleWords(1, data, length, address);
        case 3:
            return HsmCoreInUse() ? ProgramDoubleWords(1, data, length, address) : 0;
        default:
            return 0;
    }
}

int32_t QZ32MCU_32203::ProgramBySRAM(const uint8_t* data, uint32_t length, uint32_t address) {
    PrepareBanks();
    // Areas 0 and 1 go through a routine in the target's RAM. The special areas are written from
    // here by register accesses instead, under the same core rule as in ProgramDirect.
    switch (AreaOf(address)) {
        case 0:
            return RunBankRoutine(0, data, length, address);
        case 1:
            return RunBankRoutine(1, data, length, address);
        case 2:
            return ProgramDoubleWords(0, data, length, address);
        case 3:
            return HsmCoreInUse() ? ProgramDoubleWords(1, data, length, address) : 0;
        default:
            return 0;
    }
}

// The run's steps are the series row's (ProgramSteps), those of the main core: its routines
// load and start at 0x24010000 and keep its stack, both banks' flags are cleared before the data
// streams, a full ring halts the core to look at bank 0's controller, PG is cleared at the end.
// The HSM core's routines sit at its SRAM with stack and entry in their header, and a full ring
// looks at bank 1's controller. The banks are locked at the end.
int32_t QZ32MCU_32203::RunBankRoutine(int32_t bank, const uint8_t* data, uint32_t length, uint32_t address) {
    const bool hsm = HsmCoreInUse();
    static constexpr RoutineId kImages[2][2] = {
        {RoutineId::Program32203Bank0, RoutineId::Program32203Bank1},
        {RoutineId::Program32203HsmBank0, RoutineId::Program32203HsmBank1}};
    // Row is the core, column the bank: the HSM core writing bank 1 takes kImages[1][1],
    // Program32203HsmBank1.
    ProgramRoutine = FindRoutineImage(kImages[hsm ? 1 : 0][bank != 0 ? 1 : 0]);
    // A copy, so the HSM changes below do not stay in ProgramSteps for a later main-core run.
    RoutineFlashSteps steps = ProgramSteps;
    if (hsm) {
        steps.routineBase = kHsmSram;
        steps.startAddress = 0;
        // Moves the registers looked at during a full ring from bank 0's controller to bank 1's.
        // This follows the core in use, not the bank being programmed.
        for (uint32_t& offset : steps.diagnoseOffsets) {
            offset += kBankStride;
        }
    }
    UnlockFlash();  // a bank left locked fails in the routine, which reports it
    const int32_t result = RunProgramRoutine(data, length, address, ProgramUnitBits, steps);
    if (!UnlockFlash()) {
        Fail("Unlock flash failed!");
    }
    LockBank(0);
    LockBank(1);
    return result;
}

// Both check routines run on the core in use, halted (not reset) first.
static CheckRoutineSteps CheckStepsFor(bool hsm, bool codeFirst) {
    // The HSM core's SRAM takes precedence: codeFirst changes the start address for the main core
    // only. MemoryCheck passes it as true, BlankCheck as false.
    CheckRoutineSteps steps;
    steps.resetFirst = false;
    if (hsm) {
        steps.routineBase = kHsmSram;
    } else if (codeFirst) {
        steps.startAddress = kMainRunStart;
    }
    return steps;
}

int32_t QZ32MCU_32203::BlankCheck(uint32_t address, uint32_t length, uint32_t& result) {
    const bool hsm = HsmCoreInUse();
    // Chosen on each call, because the selected access port can differ from one call to the next
    // and each core has its own image.
    BlankCheckRoutine = FindRoutineImage(hsm ? RoutineId::BlankCheck32203Hsm : RoutineId::BlankCheck32203);
    return RunBlankCheck(address, length, result, CheckStepsFor(hsm, false));
}

int32_t QZ32MCU_32203::MemoryCheck(uint32_t address, uint32_t length, uint32_t& checksum) {
    const bool hsm = HsmCoreInUse();
    // Same choice by core as in BlankCheck, made before the run starts.
    ChecksumRoutine = FindRoutineImage(hsm ? RoutineId::Checksum32203Hsm : RoutineId::Checksum32203);
    return RunMemoryCheck(address, length, checksum, CheckStepsFor(hsm, true));
}

// ---- Option bytes ----

int32_t QZ32MCU_32203::EraseOptionPage(int32_t bank) {
    TargetBus& bus = Bus();
    const Bank b = BankOf(*this, bank);
    // Bank 0 erases the option page; the other bank erases the page holding the HSM option double
    // word.
    const uint32_t page = bank == 0 ? kOptionPage : kHsmOptionWord;
    uint32_t value = 0;
    bus.ReadWord(page, value);
    if (bus.ReadWord(b.Reg(kStat), value)) {
        // Writing the status back onto itself clears just those flags that were set.
        bus.WriteWord(b.Reg(kStat), value);
    }
    fmcsteps::WaitIdle(bus, kBankMap, b.base, kBankMap.idleReads);
    if (!UnlockBankNumber(*this, bank)) {
        return 0;
    }
    fmcsteps::WaitIdle(bus, kBankMap, b.base, kBankMap.idleReads);
    bus.WriteWord(b.Reg(kAddr), page);
    bus.SetBits(b.Reg(kCtl), kCtlPer);
    bus.SetBits(b.Reg(kCtl), kCtlStart);
    const bool inTime = fmcsteps::WaitIdle(bus, kBankMap, b.base, kLongWaitReads, kLongWaitSleepMs);
    // As in ErasePageInBank, the bank is unlocked again before PER is cleared, then locked.
    // Success needs both this unlock and an erase that ended in time.
    const bool unlocked = UnlockBankNumber(*this, bank) != 0;
    bus.ClearBits(b.Reg(kCtl), kCtlPer);
    LockBank(bank);
    return unlocked && inTime ? 1 : 0;
}

// Programs `bytes` at `page` after its erase. An erased option page read-protects the chip at
// the next reset, so a failed write puts the image back before the failure returns, and nothing
// resets the chip in between.
static bool ProgramErasedOptions(QZ32MCU_32203& target, int32_t bank, const std::vector<uint8_t>& bytes,
                                 uint32_t page) {
    if (target.ProgramDoubleWords(bank, bytes.data(), uint32_t(bytes.size()), page)) {
        return true;
    }
    // This second run skips double words that already match and writes those still erased. The
    // caller gets false even if it succeeds, so the write is reported as failed and the reset is
    // not reached.
    target.ProgramDoubleWords(bank, bytes.data(), uint32_t(bytes.size()), page);
    return false;
}

int32_t QZ32MCU_32203::WriteOptionBank0() {
    PrepareBanks();
    if (OPTBytesImage.size() < kOptionImageBank0Bytes) {
        return 0;
    }
    // Image bytes 0 to 53 where ReadOPTBytes reads them, then two erased bytes.
    std::vector<uint8_t> block(OPTBytesImage.begin(), OPTBytesImage.begin() + kOptionImageBank0Bytes);
    // 54 image bytes plus two of 0xFF make 56, exactly seven double words.
    block.resize(kOptionPageBytes, 0xFF);
    if (!EraseOptionPage(0) || !ProgramErasedOptions(*this, 0, block, kOptionPage)) {
        return 0;
    }
    qz::platform::SleepMs(kOptionSettleMs);
    // The reset has to come between the write and the check, because the status register shows the
    // protection the chip loaded, not what was just programmed.
    if (!ResetAndHaltCPU() || !ReadActualReadProtect()) {
        return 0;
    }
    // Compares two 0-or-1 values, so ReadProtectRequested must match image byte 0 before this
    // method runs; WriteOPTBytes sees to that.
    if (ReadProtectActual != ReadProtectRequested) {
        return Fail("Option bytes configuration did not work.");
    }
    return 1;
}

int32_t QZ32MCU_32203::WriteOptionHSM() {
    if (OPTBytesImage.size() < 8) {
        return 0;
    }
    // The HSM double word is the last eight bytes of the image, where ReadOPTBytes puts it. The
    // banks were already prepared by WriteOptionBank0, which WriteOPTBytes calls first.
    const std::vector<uint8_t> word(OPTBytesImage.end() - 8, OPTBytesImage.end());
    if (!EraseOptionPage(1) || !ProgramErasedOptions(*this, 1, word, kHsmOptionWord)) {
        return 0;
    }
    qz::platform::SleepMs(kOptionSettleMs);
    return ResetAndHaltCPU();
}

int32_t QZ32MCU_32203::ReadOPTBytes() {
    ReadProtectRequested = 0;
    OPTBytesImageValid = false;
    // With an OPTBytesSize of 62, bytes 0 to 53 come from the option page and the HSM double word
    // starts at offset 54. A size below 8 gives no bank 0 bytes instead of a negative count.
    const size_t bank0Bytes = size_t(std::max(OPTBytesSize - 8, 0));
    // Works on a copy, so a failed read leaves OPTBytesImage as it was. The valid flag is already
    // false by then, which makes WriteOPTBytes refuse that older image.
    std::vector<uint8_t> image = OPTBytesImage;
    image.resize(size_t(std::max(OPTBytesSize, 0)), 0xFF);
    if (!Bus().ReadBlock(kOptionPage, image.data(), uint32_t(bank0Bytes))) {
        return 0;
    }
    if (HsmCoreInUse() && !Bus().ReadBlock(kHsmOptionWord, image.data() + bank0Bytes, 8)) {
        return 0;
    }
    OPTBytesImage = image;
    ReadProtectRequested = !image.empty() && image[0] != kReadProtectNone ? 1 : 0;
    // Must follow the assignment of OPTBytesImage, since ReadWPState takes its protection bits
    // from that member.
    WPPresent = ReadWPState();
    OPTBytesImageValid = true;
    return 1;
}

int32_t QZ32MCU_32203::ReadActualReadProtect() {
    uint32_t status = 0;
    if (!Bus().ReadWord(BankControllerBase + kOptionStatus, status)) {
        return 0;
    }
    // Either protection level reads as 1, so levels 1 and 2 cannot be told apart here.
    ReadProtectActual = (status & kProtectionBits) != 0 ? 1 : 0;
    return 1;
}

int32_t QZ32MCU_32203::ConfigReadProtect(int32_t level) {
    if (!HaltCPU()) {
        return Fail("Halt CPU failed!");
    }
    if (!UnlockOPTBytes()) {
        return 0;
    }
    // Every other option byte is written back as the chip holds it now.
    if (!ReadOPTBytes()) {
        return Fail(kSetFailed);
    }
    constexpr uint8_t kLevels[] = {kReadProtectNone, 0xBB, 0xCC};
    if (level >= 0 && level < int32_t(std::size(kLevels))) {
        // Set after ReadOPTBytes, which would overwrite both members. Level 1 stores 0xBB and
        // requests protection; level 0 stores kReadProtectNone and requests none. A level outside
        // 0 to 2 keeps the byte just read, and the image is written back unchanged.
        OPTBytesImage[0] = kLevels[level];
        ReadProtectRequested = level != 0 ? 1 : 0;
    }
    return WriteOPTBytes();
}

int32_t QZ32MCU_32203::WriteOPTBytes() {
    // Refuses an image that no successful read has filled, or one shorter than OPTBytesSize,
    // before the option page is erased.
    if (!OPTBytesImageValid || OPTBytesImage.size() < size_t(std::max(OPTBytesSize, 0))) {
        return Fail(kSetFailed);
    }
    // Taken again from byte 0, so an image edited after the read is checked against its own
    // protection level.
    ReadProtectRequested = OPTBytesImage[0] != kReadProtectNone ? 1 : 0;
    if (!WriteOptionBank0()) {
        return 0;
    }
    return HsmCoreInUse() ? WriteOptionHSM() : 1;
}
