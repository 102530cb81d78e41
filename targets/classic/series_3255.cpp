// Series 3255: the classic option-byte sequences with a 32-byte image and the option-area bit 15
// of CTL0, read protection read from the controller, and the OTP block written in 16-byte units.
#include <algorithm>

#include "targets/classic/classic_fmc_access.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/classic/classic_option_steps.h"
#include "targets/classic/classic_series.h"
#include "targets/classic/series_otp_write.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;
using qz::targets::classicoptions::ApplyReadProtectLevel;
using qz::targets::classicoptions::HaltForOptionChange;
using qz::targets::classicoptions::kDidNotWork;
using qz::targets::classicoptions::kSetFailed;
using qz::targets::classicoptions::ReadFreshOptionImage;
using qz::targets::classicoptions::ReadyToWriteOptionImage;

namespace {

constexpr uint32_t kReadProtectStatus = 0x38;  // bit 1: read protection in force
constexpr uint32_t kReadProtectInForce = 1u << 1;
constexpr uint32_t kCtlOptionArea = 1u << 15;  // goes with OBER and stays until programming ends

constexpr int32_t kOptionPolls = 500;
constexpr int32_t kOtp3255BusyReads = 1000;
constexpr uint32_t kOtpUnit = 16;

// Option erase with OBWEN set: OBER with bit 15, START, wait; OBER cleared again, bit 15 kept.
bool EraseOptionBytes(const QZ32MCU_3255& target) {
    return classicoptions::EraseOptionArea(target.Bus(), target.SeriesFMCBase, kCtlOptionArea, kOptionPolls,
                                           false);
}

// The end of the programming: BUSY clear, then ENDF set, each within 500 reads. When ENDF does
// not come, STAT0 is written back with bit 2 cleared.
bool ProgrammingEnded(TargetBus& bus, uint32_t fmc, uint32_t& stat) {
    if (classicoptions::OptionProgrammingEnded(bus, fmc, kOptionPolls, stat)) {
        return true;
    }
    bus.WriteWord(fmc + kFmcStat0, stat & ~kFmcStatPgErr);
    return false;
}

// The classic option steps on this series' own controller copy, whose programming also ends bit 15.
void ProgramOptionImage(const QZ32MCU_3255& target) {
    classicoptions::ProgramOptionImage(target, target.SeriesFMCBase, classicoptions::ImageWidth::HalfWords);
}

void RestoreOptionImage(const QZ32MCU_3255& target) {
    classicoptions::RestoreOptionImage(target, target.SeriesFMCBase, classicoptions::ImageWidth::HalfWords,
                                       kFmcCtlObPg | kCtlOptionArea);
}

int32_t FinishOptionWrite(QZ32MCU_3255& target) {
    return classicoptions::LockAndCheckOptionWrite(target, target.SeriesFMCBase);
}

}  // namespace

int32_t QZ32MCU_3255::ReadActualReadProtect() {
    uint32_t status = 0;
    if (!Bus().ReadWord(SeriesFMCBase + kReadProtectStatus, status)) {
        return 0;
    }
    ReadProtectActual = (status & kReadProtectInForce) ? 1 : 0;
    return 1;
}

int32_t QZ32MCU_3255::ConfigReadProtect(int32_t level) {
    if (!HaltForOptionChange(*this) || !ReadFreshOptionImage(*this)) {
        return 0;
    }
    if (!UnlockOPTBytes()) {
        return 0;
    }
    const uint32_t fmc = SeriesFMCBase;
    if (!EraseOptionBytes(*this)) {
        RestoreOptionImage(*this);
        ShowMessageText(kSetFailed);
        return 0;
    }
    ApplyReadProtectLevel(*this, level);
    ProgramOptionImage(*this);
    uint32_t stat = 0;
    const bool ended = ProgrammingEnded(Bus(), fmc, stat);
    Bus().ClearBits(fmc + kFmcCtl0, kFmcCtlObPg | kCtlOptionArea);
    if (!ended || (stat & kFmcStatErrors)) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    Bus().ClearBits(fmc + kFmcCtl0, kFmcCtlObWen);
    return FinishOptionWrite(*this);
}

int32_t QZ32MCU_3255::WriteOPTBytes() {
    if (!ReadyToWriteOptionImage(*this, size_t(std::max(OPTBytesSize, 0)))) {
        return 0;
    }
    const uint32_t fmc = SeriesFMCBase;
    uint32_t ctl = 0;
    if (!UnlockOPTBytes() || !Bus().ReadWord(fmc + kFmcCtl0, ctl)) {
        return 0;
    }
    if (!EraseOptionBytes(*this)) {
        RestoreOptionImage(*this);
        ShowMessageText(kSetFailed);
        return 0;
    }
    ReadProtectRequested = !OPTBytesImage.empty() && OPTBytesImage[0] != kReadProtectNone ? 1 : 0;
    ProgramOptionImage(*this);
    uint32_t stat = 0;
    const bool ended = ProgrammingEnded(Bus(), fmc, stat);
    Bus().ClearBits(fmc + kFmcCtl0, kFmcCtlObPg);
    Bus().ClearBits(fmc + kFmcCtl0, kFmcCtlObWen | kCtlOptionArea);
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
