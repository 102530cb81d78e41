// Series 32201: the classic controller with its own key registers, option bytes rewritten through
// the bank-1 registers (CTL1, STAT1) in 8-byte units plus an option word in the controller, read
// protection read from the controller, write-protection regions over the flash below bank 1 and
// direct programming in whole 8-byte units.
#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/sleep.h"
#include "targets/classic_erase.h"
#include "targets/classic_fmc_access.h"
#include "targets/classic_fmc_regs.h"
#include "targets/classic_option_steps.h"
#include "targets/classic_series.h"
#include "targets/target_globals.h"

using namespace classicfmc;
using classicoptions::AcceptReadOptionImage;
using classicoptions::HaltForOptionChange;
using classicoptions::ReadFreshOptionImage;
using classicoptions::ApplyReadProtectLevel;
using classicoptions::kDidNotWork;
using classicoptions::kSetFailed;
using classicoptions::ReadyToWriteOptionImage;
using qz::targets::ReadMemory;
using qz::targets::WriteMemory;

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

void WriteKeyPair(uint32_t address) {
    WriteWord(address, kFmcUnlockKey1);
    WriteWord(address, kFmcUnlockKey2);
}

// Reads STAT1 while BUSY, taking the reads from `budget`; false when the budget ran out or a
// read failed.
bool WaitWhileBusy(uint32_t stat1, int32_t& budget, uint32_t& stat) {
    while (budget > 0) {
        --budget;
        if (!ReadWord(stat1, stat)) {
            return false;
        }
        if (!(stat & kFmcStatBusy)) {
            return true;
        }
    }
    return false;
}

// Option erase on CTL1 / STAT1 (OBWEN set): OBER, START, wait. Flags of earlier work are cleared
// first so that the check sees only this erase.
bool EraseOptionBytes(uint32_t fmc, int32_t polls) {
    ClearStatusFlags(fmc + kFmcStat1);
    const bool started = SetBits(fmc + kFmcCtl1, kFmcCtlObEr) && SetBits(fmc + kFmcCtl1, kFmcCtlStart);
    uint32_t stat = 0;
    const bool idle = WaitWhileBusy(fmc + kFmcStat1, polls, stat);
    ClearBits(fmc + kFmcCtl1, kFmcCtlObEr);
    return started && idle && !(stat & kFmcStatErrors);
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
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i) {
        word |= uint32_t{buffer[kOptionBufferSize - 4 + i]} << (8 * i);
    }
    return word;
}

enum class UnitsResult { Written, WriteFailed, StillBusy, Error };

// The three 8-byte units at the option-byte base with OBPG set, each followed by a wait while
// STAT1.BUSY; `sharedBudget` > 0 takes every wait from one budget, else each wait has `polls`.
// Error: every unit was written, but the controller flagged an error (left in STAT1).
UnitsResult ProgramOptionUnits(const QZ32MCU_32201& target,
                               const std::array<uint8_t, kOptionBufferSize>& buffer, int32_t sharedBudget,
                               int32_t polls) {
    const uint32_t stat1 = target.SeriesFMCBase + kFmcStat1;
    int32_t budget = sharedBudget;
    uint32_t stat = 0;
    bool error = false;
    for (uint32_t unit = 0; unit < kOptionUnits; ++unit) {
        if (!WriteMemory(target.OPTBytesBase + unit * kOptionUnit, buffer.data() + unit * kOptionUnit,
                         kOptionUnit)) {
            return UnitsResult::WriteFailed;
        }
        int32_t ownBudget = polls;
        if (!WaitWhileBusy(stat1, sharedBudget > 0 ? budget : ownBudget, stat)) {
            return UnitsResult::StillBusy;
        }
        error = error || (stat & kFmcStatErrors) != 0;
    }
    return error ? UnitsResult::Error : UnitsResult::Written;
}

// Puts the image back after a failed option erase: erased option bytes read-protect the chip at
// its next reset.
void RestoreOptionBytes(const QZ32MCU_32201& target, const std::array<uint8_t, kOptionBufferSize>& buffer) {
    const uint32_t fmc = target.SeriesFMCBase;
    SetBits(fmc + kFmcCtl1, kFmcCtlObPg);
    // Every unit, whatever the waits give: the controller may still take them.
    for (uint32_t unit = 0; unit < kOptionUnits; ++unit) {
        WriteMemory(target.OPTBytesBase + unit * kOptionUnit, buffer.data() + unit * kOptionUnit,
                    kOptionUnit);
        int32_t polls = kOptionProgramPolls;
        uint32_t stat = 0;
        WaitWhileBusy(fmc + kFmcStat1, polls, stat);
    }
    ClearBits(fmc + kFmcCtl1, kFmcCtlObPg);
}

// After the reset: the protection the chip reports and its option bytes are what was written.
bool OptionWriteTookEffect(QZ32MCU_32201& target) {
    if (target.ReadProtectActual != target.ReadProtectRequested) {
        return false;
    }
    std::vector<uint8_t> chip(kOptionBytesRead);
    if (!ReadMemory(target.OPTBytesBase, chip.data(), kOptionBytesRead)) {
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
    return UnlockWhileLocked(fmc + kFmcCtl0, [fmc] { WriteKeyPair(fmc + kKey0); });
}

int32_t QZ32MCU_32201::UnlockBank1() {
    const uint32_t fmc = SeriesFMCBase;
    return UnlockWhileLocked(fmc + kFmcCtl1, [fmc] {
        WriteWord(fmc + kKey0, kFmcUnlockKey1);
        WriteKeyPair(fmc + kKey1);
    });
}

int32_t QZ32MCU_32201::UnlockOPTBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    const uint32_t ctl1 = SeriesFMCBase + kFmcCtl1;
    for (int32_t read = 0; read < kOptionKeyReads; ++read) {
        uint32_t ctl = 0;
        if (ReadWord(ctl1, ctl) && (ctl & kFmcCtlObWen)) {
            return 1;
        }
        WriteKeyPair(SeriesFMCBase + kObKey);
    }
    ShowMessageText("Fail to unlock option bytes!");
    return 0;
}

int32_t QZ32MCU_32201::EraseChip() {
    return EraseChipBanks(*this, FlashKB > kSingleBankKB);
}

int32_t QZ32MCU_32201::ReadActualReadProtect() {
    uint32_t status = 0;
    if (!ReadWord(SeriesFMCBase + kReadProtectStatus, status)) {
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
    const bool read = ReadMemory(OPTBytesBase, bytes.data(), kOptionBytesRead) &&
                      ReadWord(SeriesFMCBase + kOptionWord, word);
    if (read) {
        OPTBytesImage.assign(std::max<size_t>(size_t(std::max(OPTBytesSize, 0)), kImageSize), 0xFF);
        std::copy(bytes.begin(), bytes.end(), OPTBytesImage.begin());
        for (uint32_t i = 0; i < 4; ++i) {
            OPTBytesImage[kOptionWordImageOffset + i] = static_cast<uint8_t>(word >> (8 * i));
        }
    }
    return AcceptReadOptionImage(*this, read);
}

int32_t QZ32MCU_32201::ConfigReadProtect(int32_t level) {
    if (!HaltForOptionChange(*this) || !ReadFreshOptionImage(*this)) {
        return 0;
    }
    const uint32_t fmc = SeriesFMCBase;
    uint32_t ctl = 0;
    if (!UnlockOPTBytes() || !ReadWord(fmc + kFmcCtl1, ctl)) {
        return 0;
    }
    if (!EraseOptionBytes(fmc, kOptionErasePolls)) {
        RestoreOptionBytes(*this, OptionBuffer(OPTBytesImage));
        ShowMessageText(kSetFailed);
        return 0;
    }
    SetBits(fmc + kFmcCtl1, kFmcCtlObPg);
    ApplyReadProtectLevel(*this, level);  // the image read above is whole
    const UnitsResult units = ProgramOptionUnits(*this, OptionBuffer(OPTBytesImage), kOptionProgramBudget, 0);
    ClearBits(fmc + kFmcCtl1, kFmcCtlObPg);
    if (units == UnitsResult::WriteFailed) {
        return 0;
    }
    if (units != UnitsResult::Written) {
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
    const uint32_t fmc = SeriesFMCBase;
    uint32_t ctl = 0;
    if (!UnlockOPTBytes() || !ReadWord(fmc + kFmcCtl1, ctl)) {
        return 0;
    }
    const std::array<uint8_t, kOptionBufferSize> buffer = OptionBuffer(OPTBytesImage);
    if (!EraseOptionBytes(fmc, kOptionErasePollsWrite)) {
        RestoreOptionBytes(*this, buffer);
        ShowMessageText(kSetFailed);
        return 0;
    }
    SetBits(fmc + kFmcCtl1, kFmcCtlObPg);
    ReadProtectRequested = OPTBytesImage[0] != kReadProtectNone ? 1 : 0;
    const UnitsResult units = ProgramOptionUnits(*this, buffer, 0, kOptionProgramPolls);
    ClearBits(fmc + kFmcCtl1, kFmcCtlObPg);
    if (units == UnitsResult::WriteFailed) {
        return 0;
    }
    if (units == UnitsResult::StillBusy) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    // The option word: written, read back, and written again with its start bit.
    const uint32_t word = OptionWordOf(buffer);
    uint32_t readBack = 0;
    if (!WriteWord(fmc + kOptionWord, word) || !ReadWord(fmc + kOptionWord, readBack) ||
        !WriteWord(fmc + kOptionWord, readBack | kOptionWordStart)) {
        return 0;
    }
    uint32_t stat = 0;
    int32_t polls = kOptionProgramPolls;
    if (!WaitWhileBusy(fmc + kFmcStat1, polls, stat)) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    SetBits(fmc + kFmcCtl1, kCtlOptionsDone);
    if (ReadWord(fmc + kFmcStat1, stat) && (stat & kStat1ErrorBits)) {
        WriteWord(fmc + kFmcStat1, stat & kStat1ErrorBits);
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
    return 1;
}

int32_t QZ32MCU_32201::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if (!UnlockFlash()) {
        return 0;
    }
    const uint64_t end = uint64_t{address} + length;
    if (end > uint64_t{FlashEnd} + 1) {
        return WriteMemory(address, data, length) ? 1 : 0;
    }
    // The flash programs whole 8-byte units: the last one is completed with the bytes the flash
    // holds after the data.
    const uint64_t padded = (uint64_t{length} + kProgramUnit - 1) / kProgramUnit * kProgramUnit;
    std::vector<uint8_t> buffer(padded);
    if (!ReadMemory(address, buffer.data(), static_cast<uint32_t>(padded))) {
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
