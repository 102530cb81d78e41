// Series 32103: its own unlock, mass erase, option registers (read protection checked after
// every change), OTP controller, watchdog and debug-freeze words.
#include "platform/sleep.h"
#include "platform/stop_request.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/fmc_steps.h"
#include "targets/little_endian.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;

namespace {

constexpr uint32_t kOptionWord0 = 0x40;
constexpr uint32_t kStatClearEnd = kFmcStatWpErr | kFmcStatEndF;
constexpr uint32_t kCtlOptionStart = 0x4000;
constexpr uint32_t kCtlOptionReload = 0x8000;
constexpr int32_t kKeyPairs = 10;
constexpr uint32_t kEraseStepMs = 33;
constexpr int32_t kOptionIdleReads = 100;
constexpr int32_t kProtectStoreReads = 2000;
constexpr int32_t kOptionStoreReads = 3000;
constexpr uint32_t kOptionSettleMs = 200;
constexpr uint32_t kReloadSettleMs = 500;
constexpr uint32_t kReloadPollMs = 10;
constexpr uint32_t kUnprotectedByte = 0xAA;

constexpr uint32_t kWindowWatchdogEnable = 0x40;  // RCU offsets
constexpr uint32_t kWindowWatchdogBit = 1u << 11;
constexpr uint32_t kOscillator = 0x74;
constexpr int32_t kOscillatorReads = 11;
constexpr uint32_t kOtpClock = 0x8C;
constexpr uint32_t kOtpClockBit = 0x00080000;
constexpr uint32_t kDebugControl = 0xE0044004;
constexpr uint32_t kDebugControl2 = 0xE0044008;
constexpr uint32_t kFreezeCoreBits = 0x07;
constexpr uint32_t kFreezeTimerBits = 0x1800;

// The OTP controller: control word at OptionRegBase, item address word at +4.
constexpr uint32_t kOtpAddress = 0x04;
constexpr uint32_t kOtpStart = 1u << 0;
constexpr uint32_t kOtpWriteMode = 1u << 1;
constexpr uint32_t kOtpProgramDone = 1u << 16;
constexpr uint32_t kOtpReadDone = 1u << 17;
constexpr uint32_t kOtpProgramEnd = 0x01000000;
constexpr uint32_t kOtpReadPrepare = 0x02000000;
constexpr int32_t kOtpPolls = 101;
constexpr uint32_t kOtpLowItems = 4;  // items 0-3 are words; item i >= 4 lies at byte i + 12
constexpr uint32_t kOtpByteShift = 12;
constexpr uint32_t kOtpGapFirst = 64;  // items 64-95 do not exist
constexpr uint32_t kOtpGapLast = 95;
constexpr uint32_t kOtpWordItem = 0x100;
constexpr uint32_t kOtpFourBytes = 0x400;

struct OtpPiece {
    uint32_t index;
    uint32_t bytes;
};
// Together the pieces fill bytes 0 to 75 and 108 to 139 of the 140-byte buffer. The last one ends
// exactly at its end: 96 + 12 + 32 = 140.
constexpr OtpPiece kOtpPieces[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 12}, {16, 16}, {32, 32}, {96, 32}};

const char* const kOptionCheckFailed = "Option bytes configuration did not work.";

// Gives the byte offset of an item, the same in the buffer and from OneTPBase on the chip. Item 3
// lies at 4 * 3 = 12, item 4 at 4 + 12 = 16, right behind it.
uint32_t OtpOffset(uint32_t index) {
    return index < kOtpLowItems ? 4 * index : index + kOtpByteShift;
}

uint32_t ImageWord(const std::vector<uint8_t>& bytes, uint32_t offset) {
    return offset < bytes.size() ? LoadLe(bytes.data() + offset, bytes.size() - offset) : 0;
}

// Polls the OTP control word for `doneBit`; false when it never shows.
bool PollOtp(TargetBus& bus, uint32_t control, uint32_t doneBit) {
    uint32_t value = 0;
    const fmcsteps::Poll untilDone{control, doneBit, 0, true, true};
    return fmcsteps::Wait(bus, untilDone, kOtpPolls, value) == fmcsteps::PollResult::Done;
}

// The items WriteOneTPBytes may write: 0 to 3, and the multiples of 4 outside 64 to 95 whose word
// lies inside the buffer.
template <typename Visit>
bool ForEachWritableOtpItem(int32_t otpSize, Visit visit) {
    // The second half of the condition keeps items 0 to 3 in the walk however small the buffer is.
    // For 140 bytes the last index tested is 124, since 124 + 12 + 4 = 140. The size must not be
    // negative, as the cast would make it huge.
    for (uint32_t index = 0; index + kOtpByteShift + 4 <= uint32_t(otpSize) || index < kOtpLowItems;
         ++index) {
        // From item 4 on an index stands for one byte but is written four at a time, hence the
        // step of 4: visiting 8 covers items 8 to 11, at bytes 20 to 23.
        const bool exists =
            index < kOtpLowItems || (index % 4 == 0 && (index < kOtpGapFirst || index > kOtpGapLast));
        if (exists && !visit(index)) {
            return false;
        }
    }
    return true;
}

// One OTP item into `buffer` (its word layout); false when the controller never reports the read.
bool ReadOtpItem(QZ32MCU_32103& target, std::vector<uint8_t>& buffer, const OtpPiece& piece) {
    TargetBus& bus = target.Bus();
    const uint32_t control = target.OptionRegBase;
    const uint32_t offset = OtpOffset(piece.index);
    // Sizes are rounded down to whole words with one word as the least: 1 gives 4, since items 0
    // to 3 are words, and 12 stays 12.
    const uint32_t bytes = (piece.bytes / 4 == 0 ? 1 : piece.bytes / 4) * 4;
    if (offset + bytes > buffer.size()) {
        return false;
    }
    uint32_t seen = 0;
    // The two values read are dropped; only the success of the accesses counts. Write mode must be
    // cleared here because WriteOneTPBytes leaves it set, and its read-back comes through this
    // path.
    if (!bus.SetBits(control, kOtpReadPrepare) || !bus.ReadWord(control, seen) ||
        !bus.ReadWord(control, seen) || !bus.ClearBits(control, kOtpWriteMode)) {
        return false;
    }
    // Items 0 to 3 need just their address word before the block read. The others carry the byte
    // count from bit 8 up, so {16, 16} gives 0x1010, and must be started and awaited first.
    if (piece.index < kOtpLowItems) {
        if (!bus.WriteWord(control + kOtpAddress, piece.index | kOtpWordItem)) {
            return false;
        }
    } else if (!bus.WriteWord(control + kOtpAddress, piece.index | (piece.bytes << 8)) ||
               !bus.SetBits(control, kOtpStart) || !PollOtp(bus, control, kOtpReadDone)) {
        return false;
    }
    return static_cast<bool>(bus.ReadBlock(target.OneTPBase + offset, buffer.data() + offset, bytes));
}

bool ReadAllOtpItems(QZ32MCU_32103& target, std::vector<uint8_t>& buffer) {
    // Clears the bytes no piece covers, 76 to 107 in a 140-byte buffer. After a failure the buffer
    // has lost its old content and is only partly filled.
    std::fill(buffer.begin(), buffer.end(), 0);
    for (const OtpPiece& piece : kOtpPieces) {
        if (!ReadOtpItem(target, buffer, piece)) {
            return false;
        }
    }
    return true;
}

}  // namespace

int32_t QZ32MCU_32103::UnlockFlash() {
    return fmcsteps::OpenWithKeys(Bus(), fmcsteps::FlashUnlock(kBank0Map, SeriesFMCBase, kKeyPairs)) ? 1 : 0;
}

int32_t QZ32MCU_32103::UnlockOptionWrite() {
    return fmcsteps::OpenWithKeys(Bus(),
                                  {SeriesFMCBase + kFmcCtl0, kFmcCtlObWen, true, SeriesFMCBase + kFmcObKey,
                                   fmcsteps::kFlashKeys, kKeyPairs + 1, kKeyPairs})
               ? 1
               : 0;
}

// Results of the watchdog calls and the flag write are ignored, so a failure there does not stop
// the erase. Only EraseBank0 decides, and its failure is also marked in ProgressState.
int32_t QZ32MCU_32103::EraseChip() {
    StartProgress(PageCount);
    StopWindowWatchdog();
    ArmFreeWatchdog();
    Bus().WriteWord(SeriesFMCBase + kFmcStat0, kStatClearEnd);
    if (EraseBank0() == 0) {
        ProgressState->OperationFailed = 1;
        return 0;
    }
    FinishProgress();
    return 1;
}

int32_t QZ32MCU_32103::EraseBank0() {
    if (UnlockFlash() == 0) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t stat = SeriesFMCBase + kFmcStat0;
    const uint32_t ctl = SeriesFMCBase + kFmcCtl0;
    // Mass erase has to be selected before the start bit launches it. Each exit from here on
    // clears the selection, so that a later start cannot run a mass erase again.
    if (!bus.SetBits(ctl, kFmcCtlMer) || !bus.SetBits(ctl, kFmcCtlStart)) {
        bus.ClearBits(ctl, kFmcCtlMer);
        return 0;
    }
    // A fixed sleep per page moves the progress while the erase runs: 100 pages take 3300 ms. A
    // stop request ends only this waiting; the checks below still give the result of the erase.
    for (uint32_t page = 0; page < Bank1PageCount && !qz::platform::StopIsRequested(); ++page) {
        qz::platform::SleepMs(kEraseStepMs);
        AddProgress(1);
    }
    uint32_t flags = 0;
    // A protection error ends the method before the idle wait. The flag is not cleared in here, so
    // the caller must do it beforehand, as EraseChip does.
    if (!bus.ReadWord(stat, flags) || (flags & kFmcStatWpErr) != 0) {
        bus.ClearBits(ctl, kFmcCtlMer);
        return 0;
    }
    const bool idle = fmcsteps::WaitIdle(bus, kBank0Map, SeriesFMCBase, ErasePollLimit);
    bus.ClearBits(ctl, kFmcCtlMer);
    // A protection error raised at the end of the erase fails it as one raised at the start.
    return idle && bus.ReadWord(stat, flags) && (flags & kFmcStatWpErr) == 0 ? 1 : 0;
}

int32_t QZ32MCU_32103::StopWindowWatchdog() {
    return Bus().ClearBits(RCUBase + kWindowWatchdogEnable, kWindowWatchdogBit) ? 1 : 0;
}

int32_t QZ32MCU_32103::ArmFreeWatchdog() {
    return ArmFreeWatchdogWith(RCUBase + kOscillator, kOscillatorReads);
}

int32_t QZ32MCU_32103::FreezePeripherals() {
    TargetBus& bus = Bus();
    return bus.SetBits(kDebugControl, kFreezeCoreBits) && bus.SetBits(kDebugControl2, kFreezeTimerBits) ? 1
                                                                                                        : 0;
}

int32_t QZ32MCU_32103::UnfreezePeripherals() {
    TargetBus& bus = Bus();
    uint32_t value = 0;
    return bus.ClearBits(kDebugControl, kFreezeCoreBits) && bus.ClearBits(kDebugControl2, kFreezeTimerBits) &&
                   bus.ReadWord(kDebugControl2, value)
               ? 1
               : 0;
}

int32_t QZ32MCU_32103::ReadActualReadProtect() {
    uint32_t word = 0;
    if (!Bus().ReadWord(SeriesFMCBase + kOptionWord0, word)) {
        return 0;
    }
    // Everything but 0xAA counts as protected, so the bytes for levels 1 and 2, 0x55 and 0xCC,
    // both give 1. The return value tells only whether the read worked.
    ReadProtectActual = (word & 0xFF) != kUnprotectedByte ? 1 : 0;
    return 1;
}

int32_t QZ32MCU_32103::ReadWPState() {
    // Works on the image, not the chip, so ReadOPTBytes stores OPTBytesImage before it calls this.
    // A word of 0x00050002 compares 2 with 5 and reports protection; a missing word is 0 and
    // reports none.
    for (uint32_t word : {ImageWord(OPTBytesImage, 8), ImageWord(OPTBytesImage, 12)}) {
        if ((word & 0x3FF) < ((word >> 16) & 0x3FF)) {
            return 1;
        }
    }
    return 0;
}

int32_t QZ32MCU_32103::ReadOPTBytes() {
    if (HaltCPU() == 0) {
        return Fail("Halt CPU failed!");
    }
    TargetBus& bus = Bus();
    uint32_t stat = 0;
    bus.ReadWord(SeriesFMCBase + kFmcStat0, stat);
    // Read into a local buffer so that a failed read leaves the old image bytes alone; they are
    // just marked invalid, which makes WriteOPTBytes refuse them.
    std::vector<uint8_t> image(size_t(OPTBytesSize), 0xFF);
    if (!bus.ReadBlock(OPTBytesBase, image.data(), uint32_t(image.size()))) {
        OPTBytesImageValid = false;
        return 0;
    }
    OPTBytesImage = image;
    OPTBytesImageValid = true;
    WPPresent = ReadWPState();
    ReadProtectRequested = 0;
    if (ReadActualReadProtect() == 0) {
        return Fail("Fail to read the value of FMC_OBR field.");
    }
    return 1;
}

namespace {

// After an option change: the protection the chip shows must be the one asked for.
int32_t CheckProtectionTookEffect(QZ32MCU_32103& target) {
    if (target.ReadActualReadProtect() == 0) {
        return 0;
    }
    return target.ReadProtectActual == target.ReadProtectRequested ? 1 : Fail(kOptionCheckFailed);
}

}  // namespace

int32_t QZ32MCU_32103::ConfigReadProtect(int32_t level) {
    static constexpr uint32_t kLevelBytes[] = {0xAA, 0x55, 0xCC};
    if (level < 0 || level > 2) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t ctl = SeriesFMCBase + kFmcCtl0;
    if (HaltCPU() == 0 || !fmcsteps::WaitIdle(bus, kBank0Map, SeriesFMCBase, kOptionIdleReads + 1) ||
        UnlockFlash() == 0 || UnlockOptionWrite() == 0) {
        return 0;
    }
    qz::platform::SleepMs(kOptionSettleMs);
    uint32_t word = 0;
    if (!bus.ReadWord(SeriesFMCBase + kOptionWord0, word)) {
        return 0;
    }
    // Set before the chip is changed, since CheckProtectionTookEffect compares against it; levels
    // 1 and 2 both ask for 1.
    ReadProtectRequested = level == 0 ? 0 : 1;
    // Only the low byte changes and the other option bits go back as read: 0xFFFFFFAA at level 1
    // becomes 0xFFFFFF55.
    word = (word & ~0xFFu) | kLevelBytes[level];
    if (!bus.WriteWord(SeriesFMCBase + kOptionWord0, word) || !bus.SetBits(ctl, kCtlOptionStart) ||
        !fmcsteps::WaitIdle(bus, kBank0Map, SeriesFMCBase, kProtectStoreReads + 1) ||
        !bus.SetBits(ctl, kCtlOptionReload)) {
        return 0;
    }
    // The reload is given time to finish, then the core is reset and halted, before the protection
    // is read back and compared.
    qz::platform::SleepMs(kReloadSettleMs);
    if (ResetAndHaltCPU() == 0) {
        return 0;
    }
    return CheckProtectionTookEffect(*this);
}

int32_t QZ32MCU_32103::WriteOPTBytes() {
    if (!OPTBytesImageValid || OPTBytesSize <= 0 || OPTBytesImage.size() < size_t(OPTBytesSize)) {
        return Fail("Fail to set option bytes");
    }
    TargetBus& bus = Bus();
    const uint32_t stat = SeriesFMCBase + kFmcStat0;
    const uint32_t ctl = SeriesFMCBase + kFmcCtl0;
    if (!fmcsteps::WaitIdle(bus, kBank0Map, SeriesFMCBase, kOptionIdleReads + 1) || UnlockFlash() == 0) {
        return 0;
    }
    bus.WriteWord(stat, kStatClearEnd);
    if (UnlockOptionWrite() == 0) {
        return 0;
    }
    qz::platform::SleepMs(kOptionSettleMs);
    ReadProtectRequested = OPTBytesImage[0] != kUnprotectedByte ? 1 : 0;
    // With 16 bytes this writes offsets 0, 4, 8 and 12. The start bit follows only when each word
    // was accepted; a failed write returns before it.
    for (uint32_t offset = 0; offset + 4 <= uint32_t(OPTBytesSize); offset += 4) {
        if (!bus.WriteWord(OPTBytesBase + offset, ImageWord(OPTBytesImage, offset))) {
            return 0;
        }
    }
    if (!bus.SetBits(ctl, kCtlOptionStart) ||
        !fmcsteps::WaitIdle(bus, kBank0Map, SeriesFMCBase, kOptionStoreReads + 1) ||
        !bus.SetBits(ctl, kCtlOptionReload) ||
        !fmcsteps::WaitIdle(bus, kBank0Map, SeriesFMCBase, kOptionStoreReads + 1, kReloadPollMs)) {
        return 0;
    }
    return CheckProtectionTookEffect(*this);
}

int32_t QZ32MCU_32103::ReadOneTPPieces() {
    if (OneTPBuffer.size() < size_t(OneTPSize)) {
        return 0;
    }
    return ReadAllOtpItems(*this, OneTPBuffer) ? 1 : 0;
}

// OTP bits cannot be taken back: only the words that differ from what the chip holds now are
// written, each is awaited, and all of them are read back.
int32_t QZ32MCU_32103::WriteOneTPBytes() {
    if (OneTPSize <= 0 || OneTPBuffer.size() < size_t(OneTPSize)) {
        return 0;
    }
    TargetBus& bus = Bus();
    const std::vector<uint8_t> wanted = OneTPBuffer;
    std::vector<uint8_t> current(wanted.size(), 0);
    bus.SetBits(RCUBase + kOtpClock, kOtpClockBit);
    if (!ReadAllOtpItems(*this, current)) {
        return 0;
    }
    const uint32_t control = OptionRegBase;
    std::vector<uint32_t> written;
    // Differences in bytes 76 to 107 go unnoticed, since items 64 to 95 are not visited. Returning
    // true for an equal word means carry on, not written.
    const bool allWritten = ForEachWritableOtpItem(OneTPSize, [&](uint32_t index) {
        const uint32_t offset = OtpOffset(index);
        const uint32_t word = ImageWord(wanted, offset);
        if (word == ImageWord(current, offset)) {
            return true;
        }
        // Bits from 8 up select the kind of access: item 8 becomes 0x408, four bytes at offset 20,
        // while item 2 becomes 0x102, a word at offset 8.
        const uint32_t item = index | (index < kOtpLowItems ? kOtpWordItem : kOtpFourBytes);
        // Mode, address and data must be in place before the start bit, and the done bit is
        // awaited before the next item reuses the same control registers.
        if (!bus.SetBits(control, kOtpWriteMode) || !bus.WriteWord(control + kOtpAddress, item) ||
            !bus.WriteWord(OneTPBase + offset, word) || !bus.SetBits(control, kOtpStart) ||
            !PollOtp(bus, control, kOtpProgramDone)) {
            return false;
        }
        bus.SetBits(control, kOtpProgramEnd);
        written.push_back(offset);
        return true;
    });
    // Words programmed before the failure stay in the chip. A repeated call finds them equal and
    // goes on with the rest.
    if (!allWritten) {
        return 0;
    }
    if (written.empty()) {
        return 1;
    }
    std::vector<uint8_t> readBack(wanted.size(), 0);
    if (!ReadAllOtpItems(*this, readBack)) {
        return 0;
    }
    // Words that were skipped already matched the first read, so only the written offsets are
    // compared.
    for (uint32_t offset : written) {
        if (ImageWord(readBack, offset) != ImageWord(wanted, offset)) {
            return 0;
        }
    }
    return 1;
}
