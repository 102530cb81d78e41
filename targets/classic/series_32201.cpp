// Series 32201: the classic controller with its own key registers, option bytes rewritten through
// the bank-1 registers (CTL1, STAT1) in 8-byte units plus an option word in the controller, read
// protection read from the controller, write-protection regions over the flash below bank 1 and
// direct programming in whole 8-byte units.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/sleep.h"
#include "targets/classic/classic_erase.h"
#include "targets/classic/classic_fmc_access.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/classic/classic_option_steps.h"
#include "targets/classic/classic_series.h"
#include "targets/little_endian.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;
using qz::targets::classicoptions::AcceptReadOptionImage;
using qz::targets::classicoptions::ApplyReadProtectLevel;
using qz::targets::classicoptions::HaltForOptionChange;
using qz::targets::classicoptions::kDidNotWork;
using qz::targets::classicoptions::kSetFailed;
using qz::targets::classicoptions::ReadFreshOptionImage;
using qz::targets::classicoptions::ReadyToWriteOptionImage;

namespace {

// Registers of this series that differ from the classic layout, as offsets from its controller base.
constexpr uint32_t kKey0 = 0x08;
constexpr uint32_t kObKey = 0x44;
constexpr uint32_t kKey1 = 0x48;
constexpr uint32_t kReadProtectStatus = 0x5C;  // bits 1 and 2: a protection level in force
constexpr uint32_t kOptionWord = 0x68;         // image bytes 22 to 25
constexpr uint32_t kReadProtectBits = (1u << 1) | (1u << 2);
constexpr uint32_t kOptionWordStart = 1u << 1;
constexpr uint32_t kCtlOptionsDone = 1u << 13;
constexpr uint32_t kStat1ErrorBits = 0x1E;

constexpr int32_t kUnlockRounds = 100;
constexpr int32_t kOptionKeyReads = 100;
constexpr int32_t kOptionErasePolls = 501;       // ConfigReadProtect
constexpr int32_t kOptionErasePollsWrite = 101;  // WriteOPTBytes
constexpr int32_t kOptionProgramPolls = 501;     // each wait of WriteOPTBytes
constexpr int32_t kOptionProgramBudget = 2000;   // all waits of ConfigReadProtect
constexpr uint32_t kLockSleepMs = 5;
constexpr uint32_t kSettleSleepMs = 100;

constexpr uint32_t kOptionBytesRead = 22;
constexpr uint32_t kOptionWordImageOffset = 22;
constexpr uint32_t kOptionUnit = 8;
constexpr uint32_t kOptionUnits = 3;      // image bytes 0 to 23
constexpr size_t kOptionBufferSize = 28;  // the three units and the option word
constexpr uint32_t kImageSize = 26;       // 22 option bytes and the option word
constexpr uint32_t kProgramUnit = 8;
constexpr uint32_t kSingleBankKB = 256;
constexpr uint32_t kSmallFlashKB = 128;
constexpr int32_t kRegionsBelowBank1 = 32;
constexpr int32_t kRegionsWithWPBytes = 40;

// Option erase on CTL1 / STAT1 (OBWEN set): OBER, START, wait. Flags of earlier work are cleared
// first so that the check sees only this erase.
bool EraseOptionBytes(TargetBus& bus, uint32_t fmc, int32_t polls) {
    uint32_t stat = 0;
    return fmcsteps::RunOperation(bus, BankOperation(fmc, kFmcStat1, kFmcCtl1, kFmcCtlObEr, kFmcCtlStart),
                                  polls, stat) == fmcsteps::OpResult::Done;
}

// Image bytes 0 to 23 in 0xFF, and the option word (image bytes 22 to 25) as the last word.
std::array<uint8_t, kOptionBufferSize> OptionBuffer(const std::vector<uint8_t>& image) {
    std::array<uint8_t, kOptionBufferSize> buffer{};
    buffer.fill(0xFF);
    std::copy_n(image.begin(), std::min<size_t>(image.size(), kOptionUnits * kOptionUnit), buffer.begin());
    for (uint32_t i = 0; i < 4 && kOptionWordImageOffset + i < image.size(); ++i) {
        buffer[kOptionBufferSize - 4 + i] = image[kOptionWordImageOffset + i];
    }
    return buffer;
}

uint32_t OptionWordOf(const std::array<uint8_t, kOptionBufferSize>& buffer) {
    return LoadLe32(buffer.data() + kOptionBufferSize - 4);
}

enum class UnitsResult { Written, WriteFailed, StillBusy, Error };

struct UnitsOutcome {
    UnitsResult result;
    uint32_t unwritten;  // the first unit not written (kOptionUnits when all were)
};

// The three 8-byte units at the option-byte base with OBPG set, each followed by a wait while
// STAT1.BUSY; `sharedBudget` > 0 takes every wait from one budget, else each wait has `polls`.
// Error: every unit was written, but the controller flagged an error (left in STAT1).
UnitsOutcome ProgramOptionUnits(const QZ32MCU_32201& target,
                                const std::array<uint8_t, kOptionBufferSize>& buffer, int32_t sharedBudget,
                                int32_t polls) {
    TargetBus& bus = target.Bus();
    fmcsteps::ReadBudget budget{sharedBudget};
    uint32_t stat = 0;
    bool error = false;
    for (uint32_t unit = 0; unit < kOptionUnits; ++unit) {
        if (!bus.WriteBlock(target.OPTBytesBase + unit * kOptionUnit, buffer.data() + unit * kOptionUnit,
                            kOptionUnit)) {
            return {UnitsResult::WriteFailed, unit};
        }
        fmcsteps::ReadBudget ownBudget{polls};
        if (!fmcsteps::WaitIdle(bus, kBank1Map, target.SeriesFMCBase, sharedBudget > 0 ? budget : ownBudget,
                                stat)) {
            return {UnitsResult::StillBusy, unit + 1};
        }
        error = error || (stat & kFmcStatErrors) != 0;
    }
    return {error ? UnitsResult::Error : UnitsResult::Written, kOptionUnits};
}

// Programs the units from `firstUnit` on after an option write stopped once the option bytes were
// erased: erased option bytes read-protect the chip at its next reset.
void ProgramRemainingUnits(const QZ32MCU_32201& target, const std::array<uint8_t, kOptionBufferSize>& buffer,
                           uint32_t firstUnit) {
    TargetBus& bus = target.Bus();
    const uint32_t fmc = target.SeriesFMCBase;
    bus.SetBits(fmc + kFmcCtl1, kFmcCtlObPg);
    // Every unit, whatever the waits give: the controller may still take them.
    for (uint32_t unit = firstUnit; unit < kOptionUnits; ++unit) {
        bus.WriteBlock(target.OPTBytesBase + unit * kOptionUnit, buffer.data() + unit * kOptionUnit,
                       kOptionUnit);
        fmcsteps::ReadBudget polls{kOptionProgramPolls};
        uint32_t stat = 0;
        fmcsteps::WaitIdle(bus, kBank1Map, fmc, polls, stat);
    }
    bus.ClearBits(fmc + kFmcCtl1, kFmcCtlObPg);
}

// The start of an option rewrite: the option-byte unlock, a read of CTL1 that must succeed and
// the option erase; after a failed erase `buffer` goes back in.
bool UnlockAndEraseOptions(QZ32MCU_32201& target, const std::array<uint8_t, kOptionBufferSize>& buffer,
                           int32_t erasePolls) {
    TargetBus& bus = target.Bus();
    uint32_t ctl = 0;
    if (!target.UnlockOPTBytes() || !bus.ReadWord(target.SeriesFMCBase + kFmcCtl1, ctl)) {
        return false;
    }
    if (!EraseOptionBytes(bus, target.SeriesFMCBase, erasePolls)) {
        ProgramRemainingUnits(target, buffer, 0);
        ShowMessageText(kSetFailed);
        return false;
    }
    return true;
}

// After the reset: the protection the chip reports and its option bytes are what was written.
bool OptionWriteTookEffect(QZ32MCU_32201& target) {
    if (target.ReadProtectActual != target.ReadProtectRequested) {
        return false;
    }
    std::vector<uint8_t> chip(kOptionBytesRead);
    if (!target.Bus().ReadBlock(target.OPTBytesBase, chip.data(), kOptionBytesRead)) {
        return false;
    }
    return target.OPTBytesImage.size() >= kOptionBytesRead &&
           std::equal(chip.begin(), chip.end(), target.OPTBytesImage.begin());
}

}  // namespace

int32_t ResetFlashRegionsWithDataFlash(QZ32MCU& target) {
    target.FlashRegions.clear();
    target.AddFlashRegion(target.FlashBase, target.FlashBase + target.FlashKB * 1024 - 1, 0, 0);
    return target.AddFlashRegion(target.DataFlashStart, target.DataFlashEnd, 1, 0);
}

int32_t QZ32MCU_32201::UnlockBank0() {
    const uint32_t fmc = SeriesFMCBase;
    return fmcsteps::OpenWithKeys(
               Bus(), LockBitUnlock(fmc + kFmcCtl0, fmc + kKey0, kUnlockRounds + 1, kUnlockRounds))
               ? 1
               : 0;
}

int32_t QZ32MCU_32201::UnlockBank1() {
    const uint32_t fmc = SeriesFMCBase;
    // Bank 1 opens on the first key to KEY0 followed by the pair to KEY1.
    fmcsteps::KeyUnlock unlock = LockBitUnlock(fmc + kFmcCtl1, fmc + kKey1, kUnlockRounds + 1, kUnlockRounds);
    unlock.leadKeyRegister = fmc + kKey0;
    return fmcsteps::OpenWithKeys(Bus(), unlock) ? 1 : 0;
}

int32_t QZ32MCU_32201::UnlockOPTBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    if (fmcsteps::OpenWithKeys(Bus(), OptionEnableUnlock(SeriesFMCBase + kFmcCtl1, SeriesFMCBase + kObKey,
                                                         kOptionKeyReads, kOptionKeyReads))) {
        return 1;
    }
    ShowMessageText("Fail to unlock option bytes!");
    return 0;
}

int32_t QZ32MCU_32201::EraseChip() {
    return EraseChipBanks(*this, FlashKB > kSingleBankKB);
}

int32_t QZ32MCU_32201::ReadActualReadProtect() {
    uint32_t status = 0;
    if (!Bus().ReadWord(SeriesFMCBase + kReadProtectStatus, status)) {
        return 0;
    }
    ReadProtectActual = (status & kReadProtectBits) ? 1 : 0;
    return 1;
}

int32_t QZ32MCU_32201::ReadOPTBytes() {
    ReadProtectRequested = 0;
    std::vector<uint8_t> bytes(kOptionBytesRead);
    uint32_t word = 0;
    // Both reads must succeed: a half-read image is never taken for the chip's.
    const bool read = Bus().ReadBlock(OPTBytesBase, bytes.data(), kOptionBytesRead) &&
                      Bus().ReadWord(SeriesFMCBase + kOptionWord, word);
    if (read) {
        OPTBytesImage.assign(std::max<size_t>(size_t(std::max(OPTBytesSize, 0)), kImageSize), 0xFF);
        std::copy(bytes.begin(), bytes.end(), OPTBytesImage.begin());
        StoreLe32(OPTBytesImage.data() + kOptionWordImageOffset, word);
    }
    return AcceptReadOptionImage(*this, read);
}

int32_t QZ32MCU_32201::ConfigReadProtect(int32_t level) {
    if (!HaltForOptionChange(*this) || !ReadFreshOptionImage(*this)) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t fmc = SeriesFMCBase;
    if (!UnlockAndEraseOptions(*this, OptionBuffer(OPTBytesImage), kOptionErasePolls)) {
        return 0;
    }
    bus.SetBits(fmc + kFmcCtl1, kFmcCtlObPg);
    ApplyReadProtectLevel(*this, level);  // the image read above is whole
    const std::array<uint8_t, kOptionBufferSize> buffer = OptionBuffer(OPTBytesImage);
    const UnitsOutcome units = ProgramOptionUnits(*this, buffer, kOptionProgramBudget, 0);
    bus.ClearBits(fmc + kFmcCtl1, kFmcCtlObPg);
    if (units.unwritten < kOptionUnits) {
        ProgramRemainingUnits(*this, buffer, units.unwritten);
    }
    if (units.result == UnitsResult::WriteFailed) {
        return 0;
    }
    if (units.result != UnitsResult::Written) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    qz::platform::SleepMs(kLockSleepMs);
    if (!ResetAndHaltCPU() || !ReadActualReadProtect()) {
        return 0;
    }
    if (!OptionWriteTookEffect(*this)) {
        ShowMessageText(kDidNotWork);
        return 0;
    }
    return 1;
}

int32_t QZ32MCU_32201::WriteOPTBytes() {
    if (!ReadyToWriteOptionImage(*this, kImageSize)) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t fmc = SeriesFMCBase;
    const std::array<uint8_t, kOptionBufferSize> buffer = OptionBuffer(OPTBytesImage);
    if (!UnlockAndEraseOptions(*this, buffer, kOptionErasePollsWrite)) {
        return 0;
    }
    bus.SetBits(fmc + kFmcCtl1, kFmcCtlObPg);
    ReadProtectRequested = OPTBytesImage[0] != kReadProtectNone ? 1 : 0;
    const UnitsOutcome units = ProgramOptionUnits(*this, buffer, 0, kOptionProgramPolls);
    bus.ClearBits(fmc + kFmcCtl1, kFmcCtlObPg);
    if (units.unwritten < kOptionUnits) {
        ProgramRemainingUnits(*this, buffer, units.unwritten);
    }
    if (units.result == UnitsResult::WriteFailed) {
        return 0;
    }
    if (units.result == UnitsResult::StillBusy) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    // The option word: written, read back, and written again with its start bit.
    const uint32_t word = OptionWordOf(buffer);
    uint32_t readBack = 0;
    if (!bus.WriteWord(fmc + kOptionWord, word) || !bus.ReadWord(fmc + kOptionWord, readBack) ||
        !bus.WriteWord(fmc + kOptionWord, readBack | kOptionWordStart)) {
        return 0;
    }
    uint32_t stat = 0;
    fmcsteps::ReadBudget polls{kOptionProgramPolls};
    if (!fmcsteps::WaitIdle(bus, kBank1Map, fmc, polls, stat)) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    bus.SetBits(fmc + kFmcCtl1, kCtlOptionsDone);
    // An error flag fails the write; the reset and the check still run, so that the chip is left
    // in its new state and a difference is named as well.
    const bool flagged = bus.ReadWord(fmc + kFmcStat1, stat) && (stat & kStat1ErrorBits) != 0;
    if (flagged) {
        bus.WriteWord(fmc + kFmcStat1, stat & kStat1ErrorBits);
        ShowMessageText("Some bit Error in FMC_STAT1");
    }
    qz::platform::SleepMs(kSettleSleepMs);
    if (!ResetAndHaltCPU()) {
        return 0;
    }
    qz::platform::SleepMs(kSettleSleepMs);
    if (!ReadActualReadProtect()) {
        return 0;
    }
    if (!OptionWriteTookEffect(*this)) {
        ShowMessageText(kDidNotWork);
        return 0;
    }
    return flagged ? 0 : 1;
}

int32_t QZ32MCU_32201::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    const uint64_t end = uint64_t{address} + length;
    const bool startsInFlash = address >= FlashBase && address <= FlashEnd;
    if (startsInFlash && end > uint64_t{FlashEnd} + 1) {
        return 0;  // its tail would go to no flash: nothing is written
    }
    if (!UnlockFlash()) {
        return 0;
    }
    if (end > uint64_t{FlashEnd} + 1) {
        return Bus().WriteBlock(address, data, length) ? 1 : 0;
    }
    // The flash programs whole 8-byte units: the last one is completed with the bytes the flash
    // holds after the data.
    const uint64_t padded = (uint64_t{length} + kProgramUnit - 1) / kProgramUnit * kProgramUnit;
    std::vector<uint8_t> buffer(padded);
    if (!Bus().ReadBlock(address, buffer.data(), static_cast<uint32_t>(padded))) {
        return 0;
    }
    std::memcpy(buffer.data(), data, length);
    return QZ32MCU::ProgramDirect(buffer.data(), static_cast<uint32_t>(padded), address);
}

int32_t QZ32MCU_32201::BuildWPRegions() {
    if (FlashKB > kSmallFlashKB) {
        WPRegionCount = kRegionsBelowBank1;
    }
    const uint64_t below = uint64_t{Bank1Start - FlashBase};
    // Regions 32 to 39 exist only with 128 KB or less, where no flash lies above Bank1Start for
    // them to guard: they are left out.
    for (int32_t i = 0; i < std::min(WPRegionCount, kRegionsBelowBank1); ++i) {
        const auto start = static_cast<uint32_t>(FlashBase + below * uint64_t(i) / kRegionsBelowBank1);
        const auto end = static_cast<uint32_t>(FlashBase + below * uint64_t(i + 1) / kRegionsBelowBank1 - 1);
        WPRegions.emplace(i, WPRegion{start, end, 0});
    }
    return 1;
}

int32_t QZ32MCU_32201::ReadWPState() {
    if (WPRegions.empty()) {
        ShowMessageText("sxxxxx");
        return 0;
    }
    int32_t anyProtected = 0;
    for (auto& [index, region] : WPRegions) {
        if (index >= 0 && index < kRegionsWithWPBytes) {
            const size_t byte = 8 + 2 * size_t(index / 8);
            if (byte < OPTBytesImage.size()) {
                region.Protected = (OPTBytesImage[byte] >> (index % 8) & 1) == 0 ? 1 : 0;
            }
        }
        anyProtected |= region.Protected ? 1 : 0;
    }
    return anyProtected;
}

int32_t QZ32MCU_32201::ResetFlashRegions() {
    return ResetFlashRegionsWithDataFlash(*this);
}
