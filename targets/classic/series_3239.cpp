// Series 3239: two banks whose registers follow the bank-swap bit (bit 7 of option byte 2), the
// second bank starting at half the flash size, option bytes written as words, one of two
// programming routines chosen by the swap bit, and an OTP block programmed through bank 1.
#include <algorithm>

#include "targets/classic/classic_erase.h"
#include "targets/classic/classic_fmc_access.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/classic/classic_option_steps.h"
#include "targets/classic/classic_series.h"
#include "targets/classic/classic_word_options.h"
#include "targets/classic/series_otp_write.h"
#include "targets/routine_images.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;
using namespace qz::targets::classicoptions;

namespace {

constexpr uint32_t kFlashSizeHalfWord = 0x1FFFF7E0;  // flash size in KB
constexpr size_t kSwapByte = 2;
constexpr uint8_t kSwapBit = 0x80;

// The programming routine for the swap bit the chip runs with (the routine drives the registers).
void ChooseProgramRoutine(QZ32MCU_3239& target) {
    target.ProgramRoutine =
        FindRoutineImage(target.BankSwapBitSet() ? RoutineId::Program3239Swapped : RoutineId::Program3239);
}

}  // namespace

bool QZ32MCU_3239::BankSwapBitSet() const {
    return OPTBytesImage.size() > kSwapByte && (OPTBytesImage[kSwapByte] & kSwapBit) != 0;
}

bool QZ32MCU_3239::Bank1RegistersServe(uint32_t address) const {
    return BankSwapBitSet() ? address >= Bank1Start : address < Bank1Start;
}

int32_t QZ32MCU_3239::ReadOPTBytes() {
    // The second bank starts at half the flash that the chip reports; a blank size word (0 or
    // 0xFFFF) or a half outside the flash known from recognition is a failed read.
    uint16_t flashKB = 0;
    if (!Bus().ReadHalfWord(kFlashSizeHalfWord, flashKB) || flashKB == 0 || flashKB == 0xFFFF ||
        FlashBase + uint64_t{flashKB} * 512u > FlashEnd) {
        ShowMessageText("Get flash size failed.");
        return 0;
    }
    Bank1Start = FlashBase + uint32_t{flashKB} * 512u;
    const int32_t result = QZ32MCU::ReadOPTBytes();
    ChooseProgramRoutine(*this);
    return result;
}

int32_t QZ32MCU_3239::UnlockOPTBytes() {
    return UnlockOPTBytesAfterFlashKey(*this);
}

int32_t QZ32MCU_3239::ConfigReadProtect(int32_t level) {
    return RewriteReadProtectAsWords(*this, level, {.eraseMustEnd = true, .userByteToFactory = false});
}

int32_t QZ32MCU_3239::WriteOPTBytes() {
    if (!ReadyToWriteOptionImage(*this, size_t(std::max(OPTBytesSize, 0)))) {
        return 0;
    }
    const int32_t result = RewriteOptionImage(*this, ImageWidth::Words, false);
    ChooseProgramRoutine(*this);  // a new swap bit is in force after the reset
    return result;
}

int32_t QZ32MCU_3239::EraseChip() {
    // Each bank's registers erase the half they serve, whichever way the swap bit points.
    return EraseChipBanks(*this, true);
}

int32_t QZ32MCU_3239::ErasePageAt(uint32_t address) {
    return Bank1RegistersServe(address) ? ErasePageBank1(address) : ErasePageBank0(address);
}

int32_t QZ32MCU_3239::EraseRange(uint32_t address, uint32_t length) {
    if (PageSize == 0) {
        return 0;
    }
    const RangeEraseStart start = BeginRangeErase(*this, address, length);
    if (start != RangeEraseStart::Go) {
        return start == RangeEraseStart::Done ? 1 : 0;
    }
    const uint64_t end = uint64_t{address} + length;
    for (uint64_t a = address; a < end; a += PageSize) {
        if (!ErasePageAt(static_cast<uint32_t>(a))) {
            return 0;
        }
        AddProgress(PageSize);
    }
    return FinishRangeErase(*this, end, false);
}

int32_t QZ32MCU_3239::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    if (!UnlockFlash()) {
        return 0;
    }
    if (length == 0) {
        return 1;
    }
    // Split at Bank1Start; each part goes through the registers that serve its addresses.
    const uint64_t end = uint64_t{address} + length;
    const uint32_t firstPart = address < Bank1Start && end > Bank1Start ? Bank1Start - address : length;
    const auto bankFor = [this](uint32_t a) -> const BankRegisters& {
        return Bank1RegistersServe(a) ? Bank1() : Bank0();
    };
    if (!ProgramBankPart(*this, bankFor(address), data, firstPart, address)) {
        return 0;
    }
    if (firstPart == length) {
        return 1;
    }
    return ProgramBankPart(*this, bankFor(Bank1Start), data + firstPart, length - firstPart, Bank1Start) ? 1
                                                                                                         : 0;
}

int32_t QZ32MCU_3239::WriteOneTPBytes() {
    if (!UnlockFlash()) {
        return 0;
    }
    return WriteOtpInUnits(*this, ActiveFMCBase, Bank1(), kOtpDoubleWord);
}
