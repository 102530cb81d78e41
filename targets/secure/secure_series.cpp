/*
 * Points the debugger at either the secure or the non-secure twin of the chip's flash, SRAM and
 * peripherals, and opens the flash controller for erase, program and option work. The option
 * status register decides the twin: SelectAliasesByOptionStatus reads it and rewrites the shared
 * base addresses, which the unlock, range and watchdog methods then use. AliasFMCBase can also be
 * moved separately by the SAU switch, so controller access depends on which of the two ran last.
 * Flash unlocks come before the option-write unlock, and option changes clear old error flags
 * first.
 */
#include "targets/secure/secure_series.h"

#include "targets/arm_debug_regs.h"
#include "targets/fmc_steps.h"
#include "targets/little_endian.h"
#include "targets/routine_images.h"
#include "targets/series_facts.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {
constexpr uint32_t kSecureAliasBit = 0x04000000;  // bit 26: 0x0Cxxxxxx is the secure twin of 0x08xxxxxx
constexpr uint32_t kNonSecureFlash = 0x08000000;
constexpr uint32_t kSecureFlash = 0x0C000000;
constexpr uint32_t kNonSecureFmc = 0x40022000;
constexpr uint32_t kSecureFmc = 0x50022000;
constexpr uint32_t kObStat = 0x1C;
constexpr uint32_t kObStatTrustZone = 1u << 3;
// Option word n lies at 0x40 + 4 * n from the controller base, so word 8 is at 0x40 + 0x20 = 0x60.
constexpr uint32_t kSecureRangeWord = 0x60;  // option word 8
constexpr uint32_t kObKey = 0x08;
constexpr uint32_t kCtlLk = 1u << 7;
constexpr uint32_t kStatBusy = 1u << 0;
constexpr uint32_t kCtlObWen = 1u << 9;
constexpr uint32_t kCtlFreeze = 0x03000000;
// Bits 3 and 4; bit 3 is also the option error that CommitOptions tests after a reload, so a stale
// one would make a good commit look failed.
constexpr uint32_t kStatOptionFlags = 0x18;
constexpr int32_t kOptionClearWrites = 100;
constexpr uint32_t kSecCtlLockRequest = 0x80000000;
constexpr uint32_t kSauCtrl = 0xE000EDD0;
constexpr uint32_t kSauEnable = 1u << 0;
// Takes effect only while the SAU enable bit is 0; memory then counts as non-secure as far as the
// SAU is concerned.
constexpr uint32_t kSauAllNonSecure = 1u << 1;
constexpr uint32_t kRcuWindowWatchdogClock = 0x40;
constexpr uint32_t kWindowWatchdogClockBit = 1u << 11;
constexpr uint32_t kRcuLowSpeedOscillator = 0x74;

// The members that follow the TrustZone state.
struct AliasSet {
    uint32_t fmc;
    uint32_t flash;
    uint32_t bank1;
    uint32_t freeWatchdog;
    uint32_t windowWatchdog;
    uint32_t rcu;
    uint32_t otp;
    uint32_t optionRegs;
    uint32_t sram;
    RoutineId checksum;
    RoutineId blankCheck;
};
constexpr AliasSet kNonSecureAliases{kNonSecureFmc,
                                     kNonSecureFlash,
                                     0x08040000,
                                     0x40003000,
                                     0x40002C00,
                                     0x40023800,
                                     0x40022808,
                                     0x40022800,
                                     0x20000000,
                                     RoutineId::Checksum32101NonSecure,
                                     RoutineId::BlankCheck32101};
// Peripheral and SRAM addresses are the non-secure ones plus 0x10000000, flash addresses plus
// 0x04000000. Keep both sets in step when a member is added.
constexpr AliasSet kSecureAliases{kSecureFmc,
                                  kSecureFlash,
                                  0x0C040000,
                                  0x50003000,
                                  0x50002C00,
                                  0x50023800,
                                  0x50022808,
                                  0x50022800,
                                  0x30000000,
                                  RoutineId::Checksum32101Secure,
                                  RoutineId::BlankCheck32101Secure};
}  // namespace

// Both sides: BUSY is STAT bit 0, LK is CTL bit 7, a wait for idle takes 1000 reads, 101
// before an option change and 1001 after its start.
const QZ32MCU_32101::Side QZ32MCU_32101::kNonSecureSide{
    {0x04, 0x0C, 0x10, kStatBusy, kCtlLk, 1000}, 0x14, false, 10, 101, 1001};
// Each register offset is the non-secure one plus 0x20, for example CTL 0x10 becomes 0x30. These
// offsets are added to AliasFMCBase, whichever alias it holds. The unlock may take 500 key pairs
// here against 10 on the other side.
const QZ32MCU_32101::Side QZ32MCU_32101::kSecureSide{
    {0x24, 0x2C, 0x30, kStatBusy, kCtlLk, 1000}, 0x34, true, 500, 101, 1001};

// Starts on the non-secure addresses, because the TrustZone state is known only once the option
// status has been read. The 40 image bytes are the ten option words.
QZ32MCU_32101::QZ32MCU_32101() {
    ProgramRoutine = FindRoutineImage(RoutineId::Program32101);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck32101);
    BlankCheckCommand = 1;
    ChecksumRoutine = FindRoutineImage(RoutineId::Checksum32101NonSecure);
    SetOPTBytesImage(40, 0xFF);
    FMCBase = 0x40022000;
    ActiveFMCBase = FMCBase;
    FlashBase = 0x08000000;
    Bank1Start = 0x08040000;
    FlashEnd = 0x08080000;
    OPTBytesBase = 0x40022040;
    SetOneTPBuffer(260, 0xFFFFFFFF);
    OneTPBase = 0x40022808;
    OptionRegBase = 0x40022800;
    // Levels 3 and 4: no read protection with TrustZone on, and with TrustZone off.
    HighestReadProtectLevel = 4;
    ApplySeriesFacts(*this, "QZ32MCU_32101");
}

int32_t QZ32MCU_32101::PageIndexOf(uint32_t address) {
    if (PageSize == 0) {
        return 0;  // not recognised yet
    }
    // Dropping bit 26 first gives both aliases one index: with 2048-byte pages, 0x0C002000 and
    // 0x08002000 both give 0x2000 / 2048 = 4.
    return int32_t(((address & ~kSecureAliasBit) - kNonSecureFlash) / PageSize);
}

// Sets `first` in the SAU control, then clears `then`, and reads it back; the controller alias
// follows.
void QZ32MCU_32101::SwitchSecurity(uint32_t first, uint32_t then, uint32_t fmc) {
    uint32_t sau = 0;
    Bus().ReadWord(kSauCtrl, sau);
    Bus().WriteWord(kSauCtrl, sau | first);
    // Two writes keep at least one of the two bits set throughout: from non-secure to secure the
    // register goes 2, 3, 1, and back it goes 1, 3, 2. Other bits keep the value read at the
    // start.
    Bus().WriteWord(kSauCtrl, (sau | first) & ~then);
    Bus().ReadWord(kSauCtrl, sau);
    // Only the controller alias moves here; FMCBase, FlashBase and the other bases stay with the
    // TrustZone state.
    AliasFMCBase = fmc;
    ActiveFMCBase = AliasFMCBase;
}

void QZ32MCU_32101::SelectSecureFMC() {
    SwitchSecurity(kSauEnable, kSauAllNonSecure, kSecureFmc);
}

void QZ32MCU_32101::SelectNonSecureFMC() {
    SwitchSecurity(kSauAllNonSecure, kSauEnable, kNonSecureFmc);
}

void QZ32MCU_32101::SelectAliasesByOptionStatus() {
    uint32_t obstat = 0;
    if (!Bus().ReadWord(AliasFMCBase + kObStat, obstat)) {
        ShowMessageText("read OBSTAT error");
        // The TrustZone state is not known: keep the one in use, and the aliases with it.
        obstat = SecureMode ? kObStatTrustZone : 0;
    }
    SecureMode = (obstat & kObStatTrustZone) ? 1 : 0;
    // The second flash window exists only with TrustZone on, when the non-secure flash alias is
    // reachable beside the secure base.
    ExtraAddressWindow = SecureMode;
    const AliasSet& set = SecureMode ? kSecureAliases : kNonSecureAliases;
    FMCBase = AliasFMCBase = ActiveFMCBase = set.fmc;
    FlashBase = set.flash;
    Bank1Start = set.bank1;
    if (SecureMode) {
        ExtraAddressStart = kNonSecureFlash;
    }
    FWDGTBase = ActiveFWDGTBase = set.freeWatchdog;
    WWDGTBase = ActiveWWDGTBase = set.windowWatchdog;
    RCUBase = set.rcu;
    OneTPBase = set.otp;
    OptionRegBase = set.optionRegs;
    SRAMBase = set.sram;
    ChecksumRoutine = FindRoutineImage(set.checksum);
    BlankCheckRoutine = FindRoutineImage(set.blankCheck);
    OPTBytesBase = FMCBase + 0x40;
    // Inclusive end, so FlashKB must be known by now: 512 KB at 0x08000000 ends at 0x0807FFFF.
    FlashEnd = FlashBase + FlashKB * 1024 - 1;
    // Comes last because the regions are built from the FlashBase just chosen.
    ResetFlashRegions();
}

int32_t QZ32MCU_32101::SetSecureRange(uint32_t value) {
    uint32_t current = 0;
    // A matching word returns before any unlock, so repeated requests cost one read. A failed read
    // falls through to the write.
    if (Bus().ReadWord(FMCBase + kSecureRangeWord, current) && current == value) {
        return 1;
    }
    if (!UnlockNonSecure() || !UnlockSecure() || !UnlockOptionWrite()) {
        return 0;
    }
    Bus().WriteWord(FMCBase + kSecureRangeWord, value);
    uint32_t readBack = 0;
    return Bus().ReadWord(FMCBase + kSecureRangeWord, readBack) && readBack == value ? 1 : 0;
}

int32_t QZ32MCU_32101::ClearOptionErrors() {
    const uint32_t stat = AliasFMCBase + (SecureMode ? kSecureSide.stat : kNonSecureSide.stat);
    uint32_t value = 0;
    if (!Bus().ReadWord(stat, value)) {
        return 0;
    }
    // Flags are cleared by writing the read status back, and the loop condition is tested before
    // the limit, so flags that go away on the 100th write still count as success. Flags still set
    // after that give 0.
    for (int32_t writes = 0; (value & kStatOptionFlags) != 0; ++writes) {
        if (writes == kOptionClearWrites) {
            return 0;
        }
        Bus().WriteWord(stat, value);
        if (!Bus().ReadWord(stat, value)) {
            return 0;
        }
    }
    return 1;
}

int32_t QZ32MCU_32101::UnlockSide(const Side& side) {
    return side.secure ? UnlockSecure() : UnlockNonSecure();
}

int32_t QZ32MCU_32101::UnlockNonSecure() {
    return fmcsteps::OpenWithKeys(
               Bus(), fmcsteps::FlashUnlock(kNonSecureSide, AliasFMCBase, kNonSecureSide.unlockPairs))
               ? 1
               : 0;
}

int32_t QZ32MCU_32101::UnlockSecure() {
    const uint32_t fmc = AliasFMCBase;
    uint32_t ctl = 0;
    if (!Bus().ReadWord(fmc + kSecureSide.ctl, ctl)) {
        return 0;
    }
    // Overwrites the whole register, so operation bits left from earlier work do not survive into
    // the unlock. A value of 0 means the lock bit is clear and nothing is selected, so the write
    // is skipped.
    if (ctl != 0) {
        Bus().WriteWord(fmc + kSecureSide.ctl, kSecCtlLockRequest);
    }
    return fmcsteps::OpenWithKeys(Bus(), fmcsteps::FlashUnlock(kSecureSide, fmc, kSecureSide.unlockPairs))
               ? 1
               : 0;
}

// Uses the non-secure CTL even when TrustZone is on. The callers run it after both flash unlocks.
int32_t QZ32MCU_32101::UnlockOptionWrite() {
    const uint32_t fmc = AliasFMCBase;
    return fmcsteps::OpenWithKeys(Bus(), fmcsteps::KeyUnlock{fmc + kNonSecureSide.ctl, kCtlObWen, true,
                                                             fmc + kObKey, fmcsteps::kFlashKeys, 11, 10})
               ? 1
               : 0;
}

int32_t QZ32MCU_32101::IsSecurePage(uint32_t address) {
    if (SecureMode == 0) {
        return 0;
    }
    // In this class the call also reselects the aliases, replacing a controller alias chosen
    // earlier with SelectNonSecureFMC. If the block read fails, the default image has 0x3FF in all
    // four range words, so no page counts as secure.
    ReadOPTBytes();
    const uint32_t page = uint16_t(PageIndexOf(address & ~kSecureAliasBit));
    for (int word : {2, 5, 8, 9}) {
        const uint32_t range = LoadLe32(OPTBytesImage.data() + 4 * word);
        const uint32_t start = range & 0x3FF;
        const uint32_t end = (range >> 16) & 0x3FF;
        // A start above the end is an empty range. For example 0x00070004 covers pages 4 to 7,
        // while 0x000003FF has start 1023 and end 0 and covers none.
        if (start <= end && start <= page && page <= end) {
            return 1;
        }
    }
    return 0;
}

int32_t QZ32MCU_32101::UnlockFlash() {
    if (SecureMode) {
        // The switch must precede the unlock, which takes its register addresses from
        // AliasFMCBase.
        SelectSecureFMC();
        return UnlockSecure();
    }
    SelectNonSecureFMC();
    return UnlockNonSecure();
}

int32_t QZ32MCU_32101::GetRangeKind(uint32_t address, uint32_t length) {
    // Both flash aliases lie below the SRAM; the base rule would refuse the non-secure one while
    // the secure alias is the flash base.
    if (address < SRAMBase && !FlashRegions.empty()) {
        if (address <= 0x07FFFFFF) {
            return -1;
        }
        // Computed in 64 bits so a long range cannot wrap past 4 GB and seem to fit. The whole
        // range must lie in one region: with 512 KB of flash, 0x200 bytes at 0x0807FF00 end at
        // 0x080800FF and give 3.
        const uint64_t last = uint64_t(address) + length - 1;
        for (const FlashRegion& region : FlashRegions) {
            if (region.Start <= address && last <= region.End) {
                return int32_t(region.Type);
            }
        }
        return 3;
    }
    return QZ32MCU::GetRangeKind(address, length);
}

int32_t QZ32MCU_32101::ResetFlashRegions() {
    FlashRegions.clear();
    AddFlashRegion(FlashBase, FlashBase + FlashKB * 1024 - 1, 0, 0);
    // With TrustZone on, the same flash is listed a second time under its non-secure addresses, so
    // GetRangeKind accepts either alias.
    if (FlashBase == kSecureFlash) {
        AddFlashRegion(kNonSecureFlash, kNonSecureFlash + FlashKB * 1024 - 1, 0, 0);
    }
    return 0;
}

int32_t QZ32MCU_32101::StopWindowWatchdog() {
    // RCUBase is 0 until the alias selection has run, so that has to happen first; the free
    // watchdog below depends on it too.
    return Bus().ModifyWord(RCUBase + kRcuWindowWatchdogClock, kWindowWatchdogClockBit, 0) ? 1 : 0;
}

int32_t QZ32MCU_32101::ArmFreeWatchdog() {
    return ArmFreeWatchdogAt(RCUBase + kRcuLowSpeedOscillator);
}

int32_t QZ32MCU_32101::FreezePeripherals() {
    const uint32_t ctl = AliasFMCBase + kNonSecureSide.ctl;
    uint32_t value = 0;
    // Clears bits 24 and 25 if either is set and leaves the rest of CTL alone. The method returns
    // 1 even when the bus access fails.
    if (Bus().ReadWord(ctl, value) && (value & kCtlFreeze) != 0) {
        Bus().WriteWord(ctl, value & ~kCtlFreeze);
        Bus().ReadWord(ctl, value);
    }
    return 1;
}

int32_t QZ32MCU_32101::UnfreezePeripherals() {
    // The bits cleared by FreezePeripherals are not put back.
    return 1;
}

int32_t QZ32MCU_32101::ReadActualReadProtect() {
    uint32_t obstat = 0;
    if (!Bus().ReadWord(AliasFMCBase + kObStat, obstat)) {
        return 0;
    }
    // Every non-zero protection level is reduced to 1, so low and high protection cannot be told
    // apart from this member. After a failed read it keeps its previous value.
    ReadProtectActual = (obstat & 3) != 0 ? 1 : 0;
    return 1;
}
