// Option bytes and read protection of series 3215 and 3219: the 32-byte option image (16 bytes
// at 0x1FFFC000, 16 at 0x1FFEC000) and its two option registers OBCTL0 and OBCTL1.
#include <iterator>
#include <vector>

#include "chipdb/qz_mcu_dll.h"
#include "platform/sleep.h"
#include "targets/fmc_steps.h"
#include "targets/little_endian.h"
#include "targets/sector/sector_fmc_regs.h"
#include "targets/sector/sector_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::sectorfmc;

namespace {

constexpr int32_t kOptionKeyReads = 1000;
constexpr uint32_t kOptionSleepMs = 50;
constexpr int32_t kReadProtectIdleReads = 100;
constexpr int32_t kReadProtectStartReads = 50000;
constexpr int32_t kWriteIdleReads3215 = 100;
constexpr int32_t kWriteStartReads3215 = 5000;
constexpr int32_t kWriteIdleReads3219 = 101;
constexpr int32_t kWriteStartReads3219 = 1001;
// With up to 1001 reads and this pause between them, the 3219 waits about 100 s at most for an
// option write to end; the 3215 polls without a pause.
constexpr uint32_t kWriteStartSleepMs3219 = 100;
constexpr uint32_t kOptionBlockBytes = 16;
constexpr uint32_t kOptionImageBytes = 32;
// Option-register bits that the option start programs (the lock and the start bit are not).
constexpr uint32_t kObCtl0Programmed = ~(kSectorObCtl0Lock | kSectorObCtl0Start);

constexpr const char* kSpcReadFailed = "Fail to read the value of SPC field.";
constexpr const char* kDidNotWork = "Option bytes configuration did not work.";
constexpr const char* kSetFailed = "Fail to set option bytes";

// One row per level that ConfigReadProtect accepts, indexed by the level itself. `spc` goes into
// the register field, while `requested` is the 0 or 1 later compared with ReadProtectActual, so
// levels 1 and 2 share the value 1.
struct ReadProtectLevel {
    uint8_t spc;
    int32_t requested;
};
constexpr ReadProtectLevel kReadProtectLevels[] = {
    {kSectorSpcNone, 0},
    {kSectorSpcLevel1, 1},
    {kSectorSpcLevel2, 1},
};

}  // namespace

int32_t QZ32MCU_3215::ReadActualReadProtect() {
    uint32_t obctl0 = 0;
    if (!Bus().ReadWord(ActiveFMCBase + kSectorObCtl0, obctl0)) {
        return 0;
    }
    // Reduces the field to 0 or 1: a value other than kSectorSpcNone counts as protected,
    // whichever level it stands for.
    ReadProtectActual = ((obctl0 & kSectorObCtl0SpcMask) >> kSectorObCtl0SpcShift) != kSectorSpcNone ? 1 : 0;
    return 1;
}

// Reads into a local buffer first, so a failed block read leaves the previous image in place but
// marked invalid. The image becomes valid only after the protection field has been read too;
// WriteOPTBytes refuses it until then.
int32_t QZ32MCU_3215::ReadOptionImage() {
    ReadProtectRequested = 0;
    std::vector<uint8_t> bytes(kOptionImageBytes, 0xFF);
    const bool read =
        Bus().ReadBlock(OPTBytesBase, bytes.data(), kOptionBlockBytes) &&
        Bus().ReadBlock(kSectorSecondOptionBlock, bytes.data() + kOptionBlockBytes, kOptionBlockBytes);
    if (read) {
        OPTBytesImage = bytes;
    }
    WPPresent = ReadWPState();
    OPTBytesImageValid = false;
    if (!read) {
        return 0;
    }
    if (!ReadActualReadProtect()) {
        ShowMessageText(kSpcReadFailed);
        return 0;
    }
    // This comes from the stored image, whereas ReadProtectActual comes from the register, so the
    // two can differ.
    ReadProtectRequested = OPTBytesImage[1] != kSectorSpcNone ? 1 : 0;
    OPTBytesImageValid = true;
    return 1;
}

int32_t QZ32MCU_3215::ReadOPTBytes() {
    if (!ReadOptionImage()) {
        return 0;
    }
    // In two-area mode the 1 MB part has two areas of eight sectors.
    FollowAreaMode();
    return 1;
}

// Stops at the image: unlike the 3215 it does not call FollowAreaMode.
int32_t QZ32MCU_3219::ReadOPTBytes() {
    return ReadOptionImage();
}

int32_t QZ32MCU_3215::UnlockOPTBytes() {
    const fmcsteps::KeyUnlock unlock{
        ActiveFMCBase + kSectorObCtl0, kSectorObCtl0Lock, false,          ActiveFMCBase + kSectorObKey,
        fmcsteps::kOptionRegisterKeys, kOptionKeyReads,   kOptionKeyReads};
    return fmcsteps::OpenWithKeys(Bus(), unlock) ? 1 : 0;
}

// The idle wait runs only if the unlock succeeded, so a failure of either one stops the caller
// before it writes a register.
bool QZ32MCU_3215::BeginOptionWrite(int32_t idleReads) {
    qz::platform::SleepMs(kOptionSleepMs);
    return UnlockOPTBytes() != 0 && fmcsteps::WaitIdle(Bus(), kSectorMap, ActiveFMCBase, idleReads, 0);
}

// The reset has to come before the read, because the register shows the stored option bytes only
// once they are loaded again. Callers set ReadProtectRequested beforehand, since it is the value
// compared here.
int32_t QZ32MCU_3215::ConfirmReadProtect() {
    qz::platform::SleepMs(kOptionSleepMs);
    if (!ResetAndHaltCPU() || !ReadActualReadProtect()) {
        return 0;
    }
    if (ReadProtectActual != ReadProtectRequested) {
        ShowMessageText(kDidNotWork);
        return 0;
    }
    return 1;
}

// Changes the protection field alone and takes the other option bits from the register, not from
// the image. A level outside the table starts nothing, but the wait, the reset and the comparison
// with the ReadProtectRequested already held still run.
int32_t QZ32MCU_3215::ConfigReadProtect(int32_t level) {
    if (!BeginOptionWrite(kReadProtectIdleReads)) {
        return 0;
    }
    const uint32_t obctl0 = ActiveFMCBase + kSectorObCtl0;
    if (level >= 0 && level < int32_t(std::size(kReadProtectLevels))) {
        const ReadProtectLevel& l = kReadProtectLevels[level];
        uint32_t value = 0;
        if (!Bus().ReadWord(obctl0, value)) {
            return 0;
        }
        // Keeps the held image in step with the new level; otherwise a later WriteOPTBytes from it
        // would program the old protection value again.
        if (OPTBytesImage.size() > 1) {
            OPTBytesImage[1] = l.spc;
        }
        value = (value & ~kSectorObCtl0SpcMask) | uint32_t(l.spc) << kSectorObCtl0SpcShift;
        // Level 2 takes two writes, first the value without the start bit and then the same value
        // with it. Levels 0 and 1 go straight to the write with the start bit.
        if (l.spc == kSectorSpcLevel2 && !Bus().WriteWord(obctl0, value)) {
            return 0;
        }
        if (!Bus().WriteWord(obctl0, value | kSectorObCtl0Start)) {
            return 0;
        }
        ReadProtectRequested = l.requested;
    }
    if (!fmcsteps::WaitIdle(Bus(), kSectorMap, ActiveFMCBase, kReadProtectStartReads, 0)) {
        return 0;
    }
    return ConfirmReadProtect();
}

// Shared end of both WriteOPTBytes methods. The caller must have unlocked the registers and set
// ReadProtectRequested from the image, as ConfirmReadProtect checks against it.
int32_t QZ32MCU_3215::CommitOptionRegisters(uint32_t obctl0, uint32_t obctl1, int32_t startReads,
                                            uint32_t pollSleepMs) {
    // OBCTL1 goes first because the OBCTL0 write carries the start bit, and both values must be in
    // place when programming begins.
    if (!Bus().WriteWord(ActiveFMCBase + kSectorObCtl1, obctl1) ||
        !Bus().WriteWord(ActiveFMCBase + kSectorObCtl0, obctl0 | kSectorObCtl0Start)) {
        return 0;
    }
    if (!fmcsteps::WaitIdle(Bus(), kSectorMap, ActiveFMCBase, startReads, pollSleepMs)) {
        return 0;
    }
    if (!ConfirmReadProtect()) {
        return 0;
    }
    // The registers load from the option bytes at the reset: what they show is what was stored.
    uint32_t loaded0 = 0;
    uint32_t loaded1 = 0;
    if (!Bus().ReadWord(ActiveFMCBase + kSectorObCtl0, loaded0) ||
        !Bus().ReadWord(ActiveFMCBase + kSectorObCtl1, loaded1)) {
        return 0;
    }
    // The lock and start bits are masked out since they are control state, not stored options;
    // OBCTL1 is compared whole.
    if ((loaded0 & kObCtl0Programmed) != (obctl0 & kObCtl0Programmed) || loaded1 != obctl1) {
        ShowMessageText(kDidNotWork);
        return 0;
    }
    return 1;
}

int32_t QZ32MCU_3215::WriteOPTBytes() {
    // Only an image read from the chip or handed over whole is written.
    if (!OPTBytesImageValid || OPTBytesImage.size() < kOptionImageBytes) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    if (!BeginOptionWrite(kWriteIdleReads3215)) {
        return 0;
    }
    const std::vector<uint8_t>& image = OPTBytesImage;
    ReadProtectRequested = image[1] != kSectorSpcNone ? 1 : 0;
    uint32_t obctl0 = 0;
    uint32_t obctl1 = 0;
    if (!Bus().ReadWord(ActiveFMCBase + kSectorObCtl0, obctl0) ||
        !Bus().ReadWord(ActiveFMCBase + kSectorObCtl1, obctl1)) {
        return 0;
    }
    // Bytes 24 and 25 supply the upper half: 0xFF and 0x0F load as 0x0FFF and shift to 0x0FFF0000
    // before the mask. Bits outside the mask keep what the register held.
    obctl1 = (obctl1 & ~kSectorObCtl1WpMask) | ((LoadLe16(image.data() + 24) << 16) & kSectorObCtl1WpMask);
    // Only the lock and start bits survive from the register. With byte 0 = 0xEF, byte 1 = 0xAA
    // and bytes 8 and 9 = 0xFF and 0x0F, the image adds 0xEC, 0xAA00 and 0x0FFF0000, together
    // 0x0FFFAAEC.
    obctl0 = (obctl0 & (kSectorObCtl0Lock | kSectorObCtl0Start)) | (image[0] & 0xFCu) |
             uint32_t(image[1]) << 8 | LoadLe16(image.data() + 8) << 16;
    const int32_t written = CommitOptionRegisters(obctl0, obctl1, kWriteStartReads3215, 0);
    if (written) {
        FollowAreaMode();  // the area mode written is in force since the reset
    }
    return written;
}

// Builds both registers from the image alone, without reading them first, so no bit of their
// former content carries over.
int32_t QZ32MCU_3219::WriteOPTBytes() {
    if (!OPTBytesImageValid || OPTBytesImage.size() < kOptionImageBytes) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    if (!BeginOptionWrite(kWriteIdleReads3219)) {
        return 0;
    }
    const std::vector<uint8_t>& image = OPTBytesImage;
    ReadProtectRequested = image[1] != kSectorSpcNone ? 1 : 0;
    const uint32_t obctl1 = ((LoadLe16(image.data() + 24) << 16) & kSectorObCtl1WpMask) |
                            uint32_t(image[28]) << 8 | uint32_t(image[12]);
    // Single image bits move to the top of the register: bit 1 of byte 0, which the 0xFC mask
    // drops, goes to bit 28, and bits 5 and 7 of byte 9 go to bits 29 and 31. Byte 9 = 0xA0 thus
    // sets 0xA0000000.
    const uint32_t obctl0 = (image[0] & 0xFCu) | uint32_t(image[1]) << 8 |
                            ((LoadLe16(image.data() + 8) << 16) & kSectorObCtl1WpMask) |
                            uint32_t(image[0] >> 1 & 1) << 28 | uint32_t(image[9] >> 5 & 1) << 29 |
                            uint32_t(image[9] >> 7 & 1) << 31;
    return CommitOptionRegisters(obctl0, obctl1, kWriteStartReads3219, kWriteStartSleepMs3219);
}
