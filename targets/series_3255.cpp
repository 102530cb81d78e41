// Series 3255: the classic option-byte sequences with a 32-byte image and the option-area bit 15
// of CTL0, read protection read from the controller, and the OTP block written in 16-byte units.
#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/sleep.h"
#include "targets/classic_fmc_access.h"
#include "targets/classic_fmc_regs.h"
#include "targets/classic_series.h"
#include "targets/series_otp_write.h"
#include "targets/target_globals.h"

using namespace classicfmc;
using qz::targets::ReadMemory;
using qz::targets::WriteMemory;

namespace {

constexpr uint32_t kReadProtectStatus = 0x38;  // bit 1: read protection in force
constexpr uint32_t kReadProtectInForce = 1u << 1;
constexpr uint32_t kCtlOptionArea = 1u << 15;  // goes with OBER and stays until programming ends

constexpr int32_t kOptionPolls = 500;
constexpr int32_t kOtp3255BusyReads = 1000;
constexpr uint32_t kOtpUnit = 16;
constexpr uint32_t kLockSleepMs = 5;

constexpr const char* kSetFailed = "Fail to set option bytes";
constexpr const char* kDidNotWork = "Option bytes configuration did not work.";

struct ReadProtectLevel {
    uint8_t value;
    uint8_t complement;
    int32_t requested;
};
constexpr ReadProtectLevel kReadProtectLevels[] = {
    {kReadProtectNone, 0x5A, 0},
    {0xBB, 0x44, 1},
    {0xCC, 0x33, 1},
};

// Option erase with OBWEN set: OBER with bit 15, START, wait; OBER cleared again. The flags are
// cleared before and after, so that only the programming that follows can set the end flag.
bool EraseOptionBytes(uint32_t fmc) {
    ClearStatusFlags(fmc + kFmcStat0);
    const bool started =
        SetBits(fmc + kFmcCtl0, kFmcCtlObEr | kCtlOptionArea) && SetBits(fmc + kFmcCtl0, kFmcCtlStart);
    uint32_t stat = 0;
    const PollResult poll = PollWhileBusy(fmc + kFmcStat0, kOptionPolls, stat);
    ClearBits(fmc + kFmcCtl0, kFmcCtlObEr);
    ClearStatusFlags(fmc + kFmcStat0);
    return started && poll == PollResult::Done && !(stat & kFmcStatErrors);
}

// OBPG set and the image written as half-words at the option-byte base (results not tested: the
// flags and the read-back decide).
void ProgramOptionImage(const QZ32MCU_3255& target) {
    SetBits(target.SeriesFMCBase + kFmcCtl0, kFmcCtlObPg);
    const std::vector<uint8_t>& image = target.OPTBytesImage;
    for (size_t i = 0; i + 1 < image.size() && i + 1 < size_t(target.OPTBytesSize); i += 2) {
        QZDAP_WriteD16(target.OPTBytesBase + uint32_t(i),
                       static_cast<uint16_t>(image[i] | image[i + 1] << 8));
    }
}

// The end of the programming: BUSY clear, then ENDF set, each within 500 reads. When ENDF does
// not come, STAT0 is written back with bit 2 cleared.
bool ProgrammingEnded(uint32_t fmc, uint32_t& stat) {
    const uint32_t stat0 = fmc + kFmcStat0;
    if (PollWhileBusy(stat0, kOptionPolls, stat) == PollResult::ReadFailed) {
        return false;
    }
    for (int32_t i = 0; i < kOptionPolls; ++i) {
        if (ReadWord(stat0, stat) && (stat & kFmcStatEndF)) {
            return true;
        }
    }
    WriteWord(stat0, stat & ~kFmcStatPgErr);
    return false;
}

// After a failure that left the option bytes erased: erased option bytes read-protect the chip
// at its next reset, so the image goes back in before the failure is reported.
void RestoreOptionImage(const QZ32MCU_3255& target) {
    ProgramOptionImage(target);
    uint32_t stat = 0;
    PollWhileBusy(target.SeriesFMCBase + kFmcStat0, kOptionPolls, stat);
    ClearBits(target.SeriesFMCBase + kFmcCtl0, kFmcCtlObPg | kCtlOptionArea);
}

// Locks the controller, resets the chip so the option bytes load, and checks that the read
// protection and every value byte (even offsets; the complements are the controller's) are
// what was written; the image then follows the chip.
int32_t FinishOptionWrite(QZ32MCU_3255& target) {
    SetBits(target.SeriesFMCBase + kFmcCtl0, kFmcCtlLk);
    qz::platform::SleepMs(kLockSleepMs);
    if (!target.ResetAndHaltCPU() || !target.ReadActualReadProtect()) {
        return 0;
    }
    std::vector<uint8_t> chip(size_t(std::max(target.OPTBytesSize, 0)));
    bool same = target.ReadProtectActual == target.ReadProtectRequested &&
                ReadMemory(target.OPTBytesBase, chip.data(), uint32_t(chip.size()));
    for (size_t i = 0; same && i < chip.size() && i < target.OPTBytesImage.size(); i += 2) {
        same = chip[i] == target.OPTBytesImage[i];
    }
    if (!same) {
        ShowMessageText(kDidNotWork);
        return 0;
    }
    target.OPTBytesImage = chip;
    return 1;
}

}  // namespace

int32_t QZ32MCU_3255::ReadActualReadProtect() {
    uint32_t status = 0;
    if (!ReadWord(SeriesFMCBase + kReadProtectStatus, status)) {
        return 0;
    }
    ReadProtectActual = (status & kReadProtectInForce) ? 1 : 0;
    return 1;
}

int32_t QZ32MCU_3255::ConfigReadProtect(int32_t level) {
    if (!HaltCPU()) {
        ShowMessageText("Halt CPU failed!");
        return 0;
    }
    // Every byte but the read protection is written back as the chip holds it now.
    if (!ReadOPTBytes()) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    if (!UnlockOPTBytes()) {
        return 0;
    }
    const uint32_t fmc = SeriesFMCBase;
    if (!EraseOptionBytes(fmc)) {
        RestoreOptionImage(*this);
        ShowMessageText(kSetFailed);
        return 0;
    }
    if (level >= 0 && level < int32_t(std::size(kReadProtectLevels)) && OPTBytesImage.size() >= 2) {
        const ReadProtectLevel& l = kReadProtectLevels[level];
        OPTBytesImage[0] = l.value;
        OPTBytesImage[1] = l.complement;
        ReadProtectRequested = l.requested;
    }
    ProgramOptionImage(*this);
    uint32_t stat = 0;
    const bool ended = ProgrammingEnded(fmc, stat);
    ClearBits(fmc + kFmcCtl0, kFmcCtlObPg | kCtlOptionArea);
    if (!ended || (stat & kFmcStatErrors)) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    ClearBits(fmc + kFmcCtl0, kFmcCtlObWen);
    return FinishOptionWrite(*this);
}

int32_t QZ32MCU_3255::WriteOPTBytes() {
    // Only an image read from the chip or handed over whole is written (see QZ32MCU::WriteOPTBytes).
    if (!OPTBytesImageValid || OPTBytesImage.size() < size_t(std::max(OPTBytesSize, 0))) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    if (!HaltCPU()) {
        ShowMessageText("Halt CPU failed!");
        return 0;
    }
    const uint32_t fmc = SeriesFMCBase;
    uint32_t ctl = 0;
    if (!UnlockOPTBytes() || !ReadWord(fmc + kFmcCtl0, ctl)) {
        return 0;
    }
    if (!EraseOptionBytes(fmc)) {
        RestoreOptionImage(*this);
        ShowMessageText(kSetFailed);
        return 0;
    }
    ReadProtectRequested = !OPTBytesImage.empty() && OPTBytesImage[0] != kReadProtectNone ? 1 : 0;
    ProgramOptionImage(*this);
    uint32_t stat = 0;
    const bool ended = ProgrammingEnded(fmc, stat);
    ClearBits(fmc + kFmcCtl0, kFmcCtlObPg);
    ClearBits(fmc + kFmcCtl0, kFmcCtlObWen | kCtlOptionArea);
    if (!ended || (stat & kFmcStatErrors)) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    return FinishOptionWrite(*this);
}

int32_t QZ32MCU_3255::WriteOneTPBytes() {
    return UnlockFlash() ? WriteOtpInUnits(*this, SeriesFMCBase, Bank0(), kOtpUnit, kOtp3255BusyReads) : 0;
}

int32_t QZ32MCU_3255::ResetFlashRegions() {
    return ResetFlashRegionsWithDataFlash(*this);
}
