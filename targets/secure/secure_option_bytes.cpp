// Series 32101: the ten option words (protection byte and TrustZone enable in word 0, secure page
// ranges in words 2, 5, 8 and 9), read protection and the TrustZone levels.
#include <algorithm>
#include <cstring>

#include "platform/sleep.h"
#include "targets/fmc_steps.h"
#include "targets/little_endian.h"
#include "targets/secure/secure_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;
namespace {

constexpr uint32_t kStatOptionError = 1u << 3;
constexpr uint32_t kCtlObStart = 1u << 14;
constexpr uint32_t kCtlObReload = 1u << 15;
constexpr uint32_t kObStat = 0x1C;
constexpr uint32_t kObStatProtect = 0x3;
constexpr uint32_t kObStatTrustZone = 1u << 3;
constexpr uint32_t kOptionWord0 = 0x40;
constexpr uint32_t kWord0TrustZone = 1u << 15;
constexpr uint8_t kProtectNone = 0xAA;
constexpr uint8_t kProtectLow = 0x55;
constexpr uint8_t kProtectHigh = 0xCC;
constexpr uint32_t kSettleMs = 200;
constexpr int32_t kWrittenWords = 6;  // words 0 to 5; 6 to 9 are kept as the chip has them
constexpr int32_t kOptionWords = 10;
constexpr uint32_t kWord6ClearableBit = 0x80000000;
constexpr uint32_t kDefaultImage[kOptionWords] = {0x000000AA, 0xFFFFFFFF, 0x3FF, 0,     0x3FF,
                                                  0x3FF,      0,          0x3FF, 0x3FF, 0x3FF};
constexpr const char* kNotWorked = "Option bytes configuration did not work.";

}  // namespace

int32_t QZ32MCU_32101::ReadOPTBytes() {
    ReadProtectRequested = 0;
    SelectAliasesByOptionStatus();
    ClearOptionErrors();
    OPTBytesImage.resize(4 * kOptionWords);
    if (!Bus().ReadBlock(FMCBase + kOptionWord0, OPTBytesImage.data(), 4 * kOptionWords)) {
        std::memcpy(OPTBytesImage.data(), kDefaultImage, sizeof(kDefaultImage));
        OPTBytesImageValid = false;
        return 0;
    }
    ReadProtectRequested = OPTBytesImage[0] != kProtectNone ? 1 : 0;
    OPTBytesImageValid = true;
    return 1;
}

int32_t QZ32MCU_32101::PrepareOptionChange() {
    for (const Side* side : {&kNonSecureSide, &kSecureSide}) {
        if (!fmcsteps::WaitIdle(Bus(), *side, AliasFMCBase, side->optionIdleReads)) {
            return 0;
        }
    }
    ClearOptionErrors();
    if (!UnlockNonSecure() || !UnlockSecure() || !UnlockOptionWrite()) {
        return 0;
    }
    qz::platform::SleepMs(kSettleMs);
    return 1;
}

int32_t QZ32MCU_32101::CommitOptions() {
    const uint32_t ctl = AliasFMCBase + kNonSecureSide.ctl;
    const uint32_t statAddress = AliasFMCBase + kNonSecureSide.stat;
    if (!Bus().SetBits(ctl, kCtlObStart) ||
        !fmcsteps::WaitIdle(Bus(), kNonSecureSide, AliasFMCBase, kNonSecureSide.optionCommitReads)) {
        return 0;
    }
    Bus().SetBits(ctl, kCtlObReload);
    uint32_t stat = 0;
    if (!Bus().ReadWord(statAddress, stat) || (stat & kStatOptionError) != 0) {
        return 0;
    }
    // The level in force after the reload is the one asked for.
    uint32_t obstat = 0;
    if (!Bus().ReadWord(AliasFMCBase + kObStat, obstat) ||
        ((obstat & kObStatProtect) != 0) != (ReadProtectRequested != 0)) {
        ShowMessageText(kNotWorked);
        return 0;
    }
    return 1;
}

int32_t QZ32MCU_32101::ConfigReadProtect(int32_t level) {
    if (HaltCPU() == 0 || PrepareOptionChange() == 0) {
        return 0;
    }
    const uint32_t word0Address = AliasFMCBase + kOptionWord0;
    uint32_t word0 = 0;
    if (!Bus().ReadWord(word0Address, word0)) {
        return 0;
    }
    uint32_t obstat = 0;
    if ((level == 3 || level == 4) && !Bus().ReadWord(AliasFMCBase + kObStat, obstat)) {
        return 0;
    }
    const auto withByte = [&](uint8_t byte) { return (word0 & ~0xFFu) | byte; };
    switch (level) {
        case 0:
            word0 = withByte(kProtectNone);
            ReadProtectRequested = 0;
            break;
        case 1:
            word0 = withByte(kProtectLow);
            ReadProtectRequested = 1;
            break;
        case 2:
            word0 = withByte(kProtectHigh);
            ReadProtectRequested = 1;
            break;
        case 3:  // no protection, TrustZone on
            word0 = withByte(kProtectNone) | kWord0TrustZone;
            ReadProtectRequested = 0;
            break;
        case 4:  // no protection, TrustZone off: only from level 1, whose lifting erases the flash
            if ((obstat & kObStatTrustZone) != 0 && (obstat & kObStatProtect) != 1) {
                ShowMessageText("You should set RDP to level 1 first.");
                return 0;
            }
            word0 = withByte(kProtectNone) & ~kWord0TrustZone;
            ReadProtectRequested = 0;
            break;
        default:
            break;  // the word is written back unchanged
    }
    Bus().WriteWord(word0Address, word0);
    if (CommitOptions() == 0) {
        return 0;
    }
    if (level == 3 || level == 4) {
        if (!Bus().ReadWord(AliasFMCBase + kObStat, obstat) ||
            ((obstat & kObStatTrustZone) != 0) != (level == 3)) {
            ShowMessageText(kNotWorked);
            return 0;
        }
    }
    SelectAliasesByOptionStatus();
    return 1;
}

int32_t QZ32MCU_32101::WriteOPTBytes() {
    if (!OPTBytesImageValid || OPTBytesImage.size() < size_t(4 * kOptionWords)) {
        return 0;
    }
    if (PrepareOptionChange() == 0) {
        return 0;
    }
    // Words 6 to 9 are not written: an image that would change them fails rather than losing the edit.
    uint32_t kept[kOptionWords - kWrittenWords] = {};
    if (!Bus().ReadBlock(AliasFMCBase + kOptionWord0 + 4 * kWrittenWords, reinterpret_cast<uint8_t*>(kept),
                         sizeof(kept))) {
        return 0;
    }
    // Bit 31 of word 6 can only be cleared here: an image that has it clear clears it on the chip, an
    // image that has it set keeps it set, so the chip ends with the image or is not touched at all.
    const bool clearWord6Bit = (LoadLe32(OPTBytesImage.data() + 4 * kWrittenWords) & kWord6ClearableBit) == 0;
    for (int32_t word = kWrittenWords; word < kOptionWords; ++word) {
        const uint32_t ignore = word == kWrittenWords && clearWord6Bit ? kWord6ClearableBit : 0;
        if (((LoadLe32(OPTBytesImage.data() + 4 * word) ^ kept[word - kWrittenWords]) & ~ignore) != 0) {
            ShowMessageText(kNotWorked);
            return 0;
        }
    }
    ReadProtectRequested = OPTBytesImage[0] != kProtectNone ? 1 : 0;
    Bus().ClearBits(AliasFMCBase + 0x4C, 0x80000000);
    if (clearWord6Bit) {
        Bus().ClearBits(AliasFMCBase + 0x58, kWord6ClearableBit);
    }
    for (int32_t word = 0; word < kWrittenWords; ++word) {
        Bus().WriteWord(OPTBytesBase + 4 * word, LoadLe32(OPTBytesImage.data() + 4 * word));
    }
    if (CommitOptions() == 0) {
        return 0;
    }
    SelectAliasesByOptionStatus();
    uint32_t obstat = 0;
    Bus().ReadWord(AliasFMCBase + kObStat, obstat);
    return 1;
}
