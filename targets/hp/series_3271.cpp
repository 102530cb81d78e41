// Series 3271: construction, recognition, the unlock, watchdog and freeze words, and the
// write-protection regions and SRAM regions.
#include "targets/hp/series_3271.h"

#include "targets/arm_debug_regs.h"
#include "targets/fmc_steps.h"
#include "targets/halt_sequence.h"
#include "targets/hp/series_3271_regs.h"
#include "targets/little_endian.h"
#include "targets/routine_images.h"
#include "targets/series_facts.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::hp;

namespace {

// Fills in the base class's fields for this series and supplies the steps that differ here:
// recognising the part, opening the controller, handling the watchdogs and debug freeze, and
// laying out memory regions. Most register work goes through shared helpers that get this series'
// addresses, bits and retry limits. Write protection takes two stages that share WPRegions:
// BuildWPRegions fills the map from fixed sizes, then ReadWPState marks its entries from the
// option image, so both the map and the image must be in place before it runs.
constexpr uint32_t kIdWord0 = 0x52002100;
constexpr uint32_t kIdWord1 = 0x52002104;
constexpr uint32_t kResetSettleMs = 200;
constexpr int32_t kUnlockPairs = 100;
constexpr int32_t kOptionUnlockPairs = 99;
constexpr uint32_t kWindowWatchdogClock = 0x58024448;
constexpr uint32_t kWindowWatchdogClockBit = 1u << 1;
constexpr uint32_t kOscillator = 0x58024474;
constexpr int kOscillatorReads = 10;
constexpr uint32_t kSecondSramStart = 0x30000000;
constexpr uint32_t kSecondSramEnd = 0x30007FFF;
// Word 8 is bytes 32 to 35 of the option image, which ReadOPTBytes fills from controller offset
// 0x38.
constexpr int32_t kWPImageWord = 8;

// The debug-freeze words and their bits, set or cleared in this order.
struct FreezeWord {
    uint32_t address;
    uint32_t bits;
};
constexpr FreezeWord kFreezeWords[] = {{0xE00E1004, 0x07}, {0xE0042034, 0x100}, {0xE0042054, 0x40000}};

// Region sizes from the flash base: 16 of 64 KB, 5 of 512 KB, then 256 KB.
uint32_t WPRegionBytes(int32_t region) {
    // With 22 regions this adds up to 0x100000 + 0x280000 + 0x40000 = 0x3C0000 bytes; only region
    // 21 gets the last size.
    return region < 16 ? 0x10000 : region < 21 ? 0x80000 : 0x40000;
}

}  // namespace

QZ32MCU_3271::QZ32MCU_3271() {
    FMCBase = ControllerBase;
    ActiveFMCBase = ControllerBase;
    WWDGTBase = ActiveWWDGTBase = 0x50003000;
    FWDGTBase = ActiveFWDGTBase = 0x58004800;
    UIDAddress = 0x1FF0F7E8;
    Bank1PageSize = 0;
    Bank1Start = 0x083C0000;
    SRAMBase = 0x24000000;
    SRAMBaseText.Format("0x%0X", SRAMBase);
    // 60 bytes are 15 words, enough for index 14, the highest word the option read stores.
    SetOPTBytesImage(60, 0xFF);
    ProgramRoutine = FindRoutineImage(RoutineId::Program3271);
    BlankCheckRoutine = FindRoutineImage(RoutineId::BlankCheck3271);
    ChecksumRoutine = FindRoutineImage(RoutineId::Checksum3271);
    ProgramUnitBits = 64;
    SetOneTPBuffer(48, 0);
    OPTBytesBase = 0x5200201C;
    // The OTP data words start 0x14 above the OTP controller, whose base is kept in OptionRegBase.
    OneTPBase = 0x40022814;
    OptionRegBase = 0x40022800;
    WPRegionCount = 22;
    WPPresent = 0;
    ErasePollLimit = 3000;
    // Comes last, so a field it sets is not overwritten by the values above.
    qz::targets::ApplySeriesFacts(*this, "QZ32MCU_3271");
}

int32_t QZ32MCU_3271::ResetAndHaltCPU() {
    return ResetAndHalt(Bus(), kAircrSysResetRequest, kResetSettleMs) ? 1 : 0;
}

int32_t QZ32MCU_3271::RecognizeTarget(int32_t) {
    // Cleared first so that the ids of a target seen earlier are not carried into this one.
    MCUIdWords[0] = MCUIdWords[1] = 0;
    Bus().ReadWord(kIdWord0, MCUIdWords[0]);
    if (!Bus().ReadWord(kIdWord1, MCUIdWords[1])) {
        return 0;
    }
    return TakePartByIdWords();
}

int32_t QZ32MCU_3271::UnlockBank0() {
    return fmcsteps::OpenWithKeys(Bus(), fmcsteps::FlashUnlock(kMap, ControllerBase, kUnlockPairs)) ? 1 : 0;
}

// The controller has one control register, which UnlockBank0 opens. The base unlock of a second
// bank would take the option word at +0x50 for a control register and write keys at +0x44.
int32_t QZ32MCU_3271::UnlockBank1() {
    return 1;
}

int32_t QZ32MCU_3271::UnlockOPTBytes() {
    // The gate counts as open once the lock bit reads 0. One more read than key pairs is allowed,
    // 100 against 99, so the gate can still be looked at after the last pair.
    const fmcsteps::KeyUnlock unlock{.gate = ControllerBase + kObCtl,
                                     .gateMask = kObCtlLock,
                                     .openWhenSet = false,
                                     .keyRegister = ControllerBase + kObKey,
                                     .keys = fmcsteps::kOptionRegisterKeys,
                                     .reads = kOptionUnlockPairs + 1,
                                     .pairs = kOptionUnlockPairs};
    if (!fmcsteps::OpenWithKeys(Bus(), unlock)) {
        ShowMessageText("Fail to unlock option bytes!");
        return 0;
    }
    return 1;
}

int32_t QZ32MCU_3271::StopWindowWatchdog() {
    // Takes the watchdog's clock away by clearing bit 1; the watchdog's own registers are not
    // touched.
    return Bus().ClearBits(kWindowWatchdogClock, kWindowWatchdogClockBit) ? 1 : 0;
}

int32_t QZ32MCU_3271::ArmFreeWatchdog() {
    return ArmFreeWatchdogVia(*this, kOscillator, kOscillatorReads) ? 1 : 0;
}

namespace {

// Sets or clears each word's bits and reads it back; the result is that of the last word.
int32_t ChangeFreezeBits(TargetBus& bus, bool set) {
    bool lastOk = false;
    for (const FreezeWord& word : kFreezeWords) {
        uint32_t readBack = 0;
        // The second argument holds the bits to clear, the third those to set: for the first word,
        // freezing passes 0 and 0x07, unfreezing 0x07 and 0. A failed word does not stop the loop,
        // so the later ones are still changed.
        lastOk = bus.ModifyWord(word.address, set ? 0 : word.bits, set ? word.bits : 0) &&
                 bus.ReadWord(word.address, readBack);
    }
    return lastOk ? 1 : 0;
}

}  // namespace

int32_t QZ32MCU_3271::FreezePeripherals() {
    return ChangeFreezeBits(Bus(), true);
}

int32_t QZ32MCU_3271::UnfreezePeripherals() {
    return ChangeFreezeBits(Bus(), false);
}

int32_t QZ32MCU_3271::ReadActualReadProtect() {
    uint32_t status = 0;
    if (!Bus().ReadWord(ControllerBase + kOptionStatus, status)) {
        return 0;
    }
    // The cast keeps eight bits of the status, and any value but the unprotected one counts as
    // protected. The method's result tells only whether the read worked; after a failed read
    // ReadProtectActual keeps its former value.
    ReadProtectActual = uint8_t(status >> kReadProtectShift) != kReadProtectNone ? 1 : 0;
    return 1;
}

int32_t QZ32MCU_3271::BuildWPRegions() {
    WPRegions.clear();
    uint64_t start = FlashBase;
    for (int32_t i = 0; i < WPRegionCount; ++i) {
        const uint32_t size = WPRegionBytes(i);
        // Ends are inclusive. Region 16, the first of 512 KB, runs from FlashBase + 0x100000 to
        // FlashBase + 0x17FFFF.
        WPRegions.emplace(i, WPRegion{uint32_t(start), uint32_t(start + size - 1), 0});
        WPRegionSize = size;
        start += size;
    }
    return 1;
}

int32_t QZ32MCU_3271::ReadWPState() {
    const uint32_t word = ImageWordOrErased(OPTBytesImage, kWPImageWord);
    int32_t anyProtected = 0;
    // Walks the keys from 0 up to the first one missing, so the map must be numbered without gaps;
    // an empty map gives 0.
    for (int32_t key = 0;; ++key) {
        const auto region = WPRegions.find(key);
        if (region == WPRegions.end()) {
            break;
        }
        // A cleared bit means protected: 0xFFFFFFFE marks region 0 alone and makes the result 1.
        // The test for 32 comes first because a shift by 32 or more is undefined; such regions
        // count as unprotected.
        region->second.Protected = key < 32 && (word >> key & 1u) == 0 ? 1 : 0;
        anyProtected |= region->second.Protected;
    }
    return anyProtected;
}

int32_t QZ32MCU_3271::ResetSRAMRegions() {
    SRAMRegions.clear();
    // The end is inclusive: an SRAMKB of 512 gives 0x24000000 to 0x2407FFFF.
    AddSRAMRegion(SRAMBase, SRAMBase + uint32_t(SRAMKB) * 1024 - 1, 0);
    AddSRAMRegion(kSecondSramStart, kSecondSramEnd, 0);
    return 0;
}
