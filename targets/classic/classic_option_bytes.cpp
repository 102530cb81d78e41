// Option bytes and read protection on the classic flash controller: reading the image, the
// option-byte unlock, and rewriting the option bytes (erase, program, reset, check).
#include <algorithm>
#include <iterator>
#include <vector>

#include "platform/sleep.h"
#include "targets/bus_sequence.h"
#include "targets/classic/classic_fmc_access.h"
#include "targets/classic/classic_fmc_regs.h"
#include "targets/classic/classic_option_steps.h"
#include "targets/little_endian.h"
#include "targets/qz32mcu.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;
using namespace qz::targets::classicoptions;

namespace {

constexpr int32_t kOptionKeyReads = 100;
constexpr int32_t kOptionPolls = 500;
constexpr uint32_t kLockSleepMs = 5;

struct ReadProtectLevel {
    uint8_t value;
    uint8_t complement;
    int32_t requested;
};
// The index is the level asked for. Each complement is the value with its bits inverted, as 0xBB
// and 0x44. Levels 1 and 2 share requested = 1 because the check after the write has only one
// status bit to compare with.
constexpr ReadProtectLevel kReadProtectLevels[] = {
    {kReadProtectNone, 0x5A, 0},
    {0xBB, 0x44, 1},
    {0xCC, 0x33, 1},
};

}  // namespace

namespace qz::targets::classicoptions {

// Runs before anything is erased: the image has to come from a read that AcceptReadOptionImage
// accepted and has to cover wholeSize bytes, or the erase would be followed by an incomplete
// rewrite.
bool ReadyToWriteOptionImage(QZ32MCU& target, size_t wholeSize) {
    if (!target.OPTBytesImageValid || target.OPTBytesImage.size() < wholeSize) {
        ShowMessageText(kSetFailed);
        return false;
    }
    return HaltForOptionChange(target);
}

bool HaltForOptionChange(QZ32MCU& target) {
    if (!target.HaltCPU()) {
        ShowMessageText("Halt CPU failed!");
        return false;
    }
    return true;
}

bool ReadFreshOptionImage(QZ32MCU& target) {
    if (!target.ReadOPTBytes()) {
        ShowMessageText(kSetFailed);
        return false;
    }
    return true;
}

// Reads the protection status over the bus; the other overload takes a callback, for a caller that
// already holds the status word.
int32_t AcceptReadOptionImage(QZ32MCU& target, bool read) {
    return AcceptReadOptionImage(target, read, [&target] { return target.ReadActualReadProtect(); });
}

int32_t AcceptReadOptionImage(QZ32MCU& target, bool read, const std::function<int32_t()>& readProtect) {
    target.WPPresent = target.ReadWPState();
    // Dropped before the checks, so either early return leaves an image that
    // ReadyToWriteOptionImage refuses.
    target.OPTBytesImageValid = false;
    if (!read) {
        return 0;
    }
    if (!readProtect()) {
        ShowMessageText("Fail to read the value of PLEVEL field.");
        return 0;
    }
    // A first byte of 0xA5 gives 0, another value such as 0xBB gives 1, and an empty image gives
    // 0.
    target.ReadProtectRequested =
        !target.OPTBytesImage.empty() && target.OPTBytesImage[0] != kReadProtectNone ? 1 : 0;
    target.OPTBytesImageValid = true;
    return 1;
}

// A negative OPTBytesSize counts as 0. The vector is resized and zeroed before the read, so after
// a false its contents are not chip data.
bool ReadOptionMemory(const QZ32MCU& target, std::vector<uint8_t>& bytes) {
    bytes.assign(size_t(std::max(target.OPTBytesSize, 0)), 0);
    return static_cast<bool>(
        target.Bus().ReadBlock(target.OPTBytesBase, bytes.data(), static_cast<uint32_t>(bytes.size())));
}

bool EraseOptionArea(TargetBus& bus, uint32_t fmc, uint32_t keepBits, int32_t polls, bool needEndFlag) {
    fmcsteps::Operation erase = BankOperation(fmc, kFmcStat0, kFmcCtl0, kFmcCtlObEr | keepBits, kFmcCtlStart);
    // The bits go into the operation twice: above, to be set together with OBER, and here, as
    // those to keep.
    erase.keepBits = keepBits;
    uint32_t stat = 0;
    const fmcsteps::OpResult result = fmcsteps::RunOperation(bus, erase, polls, stat);
    // The flags are cleared on the chip only now; the end-flag test below uses the copy in stat.
    ClearStatusFlags(bus, fmc + kFmcStat0);
    return result == fmcsteps::OpResult::Done && (!needEndFlag || (stat & kFmcStatEndF));
}

bool EraseOptionBytes(const QZ32MCU& target, int32_t polls, bool needEndFlag) {
    return EraseOptionArea(target.Bus(), target.ActiveFMCBase, 0, polls, needEndFlag);
}

// Leaves OBPG set for the caller to clear once the controller is idle. The results of the single
// writes are not passed on, so a caller that must know reads the bytes back, as
// ProgramErasedOptionBytes does.
void ProgramOptionImage(const QZ32MCU& target, uint32_t fmc, ImageWidth width) {
    TargetBus& bus = target.Bus();
    bus.SetBits(fmc + kFmcCtl0, kFmcCtlObPg);
    const std::vector<uint8_t>& image = target.OPTBytesImage;
    // The smaller of the two sizes keeps the loops inside both the image and the chip's option
    // area.
    const size_t size = std::min(image.size(), size_t(std::max(target.OPTBytesSize, 0)));
    if (width == ImageWidth::Words) {
        // Whole words only: with 18 bytes the last write is at offset 12 and bytes 16 and 17 are
        // not written. The half-word loop below would write them.
        for (size_t i = 0; i + 3 < size; i += 4) {
            bus.WriteWord(target.OPTBytesBase + uint32_t(i), LoadLe32(image.data() + i));
        }
        return;
    }
    for (size_t i = 0; i + 1 < size; i += 2) {
        // The value byte goes low and its complement high: 0xA5 and 0x5A are written as 0x5AA5.
        bus.WriteHalfWord(target.OPTBytesBase + uint32_t(i),
                          static_cast<uint16_t>(image[i] | image[i + 1] << 8));
    }
}

void ProgramOptionImage(const QZ32MCU& target, ImageWidth width) {
    ProgramOptionImage(target, target.ActiveFMCBase, width);
}

// Used after a failed erase: programs whatever OPTBytesImage holds at that moment, without a
// second erase. The result is not reported, since the caller is already failing.
void RestoreOptionImage(const QZ32MCU& target, uint32_t fmc, ImageWidth width, uint32_t programBits) {
    ProgramOptionImage(target, fmc, width);
    uint32_t stat = 0;
    // Waits so that the program bits are not cleared under a running write; a timeout still goes
    // on to clear them.
    fmcsteps::Wait(target.Bus(), fmcsteps::IdlePoll(kBank0Map, fmc), kOptionPolls, stat);
    target.Bus().ClearBits(fmc + kFmcCtl0, programBits);
}

void RestoreOptionImage(const QZ32MCU& target, ImageWidth width) {
    RestoreOptionImage(target, target.ActiveFMCBase, width, kFmcCtlObPg);
}

bool OptionProgrammingEnded(TargetBus& bus, uint32_t fmc, int32_t polls, uint32_t& stat) {
    const uint32_t stat0 = fmc + kFmcStat0;
    // Only a failed read ends the check here. If BUSY outlasts the polls, the wait on the end flag
    // decides, with a fresh allowance of polls.
    if (fmcsteps::Wait(bus, fmcsteps::IdlePoll(kBank0Map, fmc), polls, stat) == PollResult::ReadFailed) {
        return false;
    }
    return fmcsteps::Wait(bus, {stat0, kFmcStatEndF, 0, true}, polls, stat) == PollResult::Done;
}

// Changes only the image in memory and the value that the later check expects; the caller programs
// it. On false both stay as they were.
bool ApplyReadProtectLevel(QZ32MCU& target, int32_t level) {
    if (level < 0 || level >= int32_t(std::size(kReadProtectLevels)) || target.OPTBytesImage.size() < 2) {
        return false;
    }
    const ReadProtectLevel& l = kReadProtectLevels[level];
    target.OPTBytesImage[0] = l.value;
    target.OPTBytesImage[1] = l.complement;
    target.ReadProtectRequested = l.requested;
    return true;
}

}  // namespace qz::targets::classicoptions

namespace {

// 1 when every value byte (even offsets) of the chip's option bytes equals the image; the
// complement bytes are the controller's own.
bool OptionBytesMatchImage(QZ32MCU& target) {
    std::vector<uint8_t> chip;
    if (!ReadOptionMemory(target, chip)) {
        return false;
    }
    // Stops at the shorter of the two, so bytes that only one side has are not compared.
    for (size_t i = 0; i < chip.size() && i < target.OPTBytesImage.size(); i += 2) {
        if (chip[i] != target.OPTBytesImage[i]) {
            return false;
        }
    }
    // Takes over the chip's copy, so the image also holds the complement bytes as they are stored.
    target.OPTBytesImage = chip;
    return true;
}

}  // namespace

// The return value says that the status was read, not that protection is on; that goes into
// ReadProtectActual.
int32_t QZ32MCU::ReadActualReadProtect() {
    uint32_t obstat = 0;
    if (!Bus().ReadWord(ActiveFMCBase + kFmcObStat, obstat)) {
        return 0;
    }
    return AcceptReadProtectStatus(obstat);
}

int32_t QZ32MCU::AcceptReadProtectStatus(uint32_t obstat) {
    // Only bit 1 counts: 0x2 gives 1, 0x1 gives 0.
    ReadProtectActual = (obstat & kFmcObStatReadProtect) ? 1 : 0;
    return 1;
}

int32_t QZ32MCU::ReadOPTBytes() {
    ReadProtectRequested = 0;
    std::vector<uint8_t> bytes;
    if (!readProtectIsObStat_) {
        const bool read = ReadOptionMemory(*this, bytes);
        if (read) {
            // Replaced only after a good read. After a failed one the old bytes stay, but
            // AcceptReadOptionImage marks them invalid.
            OPTBytesImage = bytes;
        }
        return AcceptReadOptionImage(*this, read);
    }
    // The protection status does not depend on the option bytes: its read goes in their list
    // (and not at all when the bytes fail, as before).
    bytes.assign(size_t(std::max(OPTBytesSize, 0)), 0);
    // The block read is queued with a pointer into bytes, so the vector is sized beforehand and
    // must not be resized until Flush has run. Both results are looked at only after that.
    BusSequence seq(Bus());
    const LaterWord bytesRead = seq.ReadBlockLater(OPTBytesBase, bytes.data(), uint32_t(bytes.size()));
    const LaterWord status = seq.ReadLater(ActiveFMCBase + kFmcObStat);
    seq.Flush();
    if (bytesRead.Done()) {
        OPTBytesImage = bytes;
    }
    return AcceptReadOptionImage(*this, bytesRead.Done(),
                                 [&] { return status.Done() ? AcceptReadProtectStatus(*status) : 0; });
}

// The buffer must have room for OneTPSize bytes; a negative size asks for none.
int32_t QZ32MCU::ReadOneTPBytes(uint8_t* buffer) {
    return Bus().ReadBlock(OneTPBase, buffer, uint32_t(std::max(OneTPSize, 0))) ? 1 : 0;
}

int32_t QZ32MCU::UnlockOPTBytes() {
    // The flash unlock comes first because OBWEN sits in CTL0, the register that LK locks.
    if (!UnlockFlash()) {
        return 0;
    }
    // 100 reads against 99 key pairs leave a read to check the last pair.
    if (fmcsteps::OpenWithKeys(Bus(), OptionEnableUnlock(ActiveFMCBase + kFmcCtl0, ActiveFMCBase + kFmcObKey,
                                                         kOptionKeyReads, kOptionKeyReads - 1))) {
        return 1;
    }
    ShowMessageText("Fail to unlock option bytes!");
    return 0;
}

namespace qz::targets::classicoptions {

// The caller must have set ReadProtectRequested and OPTBytesImage to what it wrote, as both are
// compared here.
int32_t LockAndCheckOptionWrite(QZ32MCU& target, uint32_t fmc) {
    target.Bus().SetBits(fmc + kFmcCtl0, kFmcCtlLk);
    qz::platform::SleepMs(kLockSleepMs);
    // The reset makes the chip load the new option bytes; before it the status register still
    // shows the old protection.
    if (!target.ResetAndHaltCPU() || !target.ReadActualReadProtect()) {
        return 0;
    }
    if (target.ReadProtectActual != target.ReadProtectRequested || !OptionBytesMatchImage(target)) {
        ShowMessageText(kDidNotWork);
        return 0;
    }
    return 1;
}

int32_t RewriteOptionImage(QZ32MCU& target, ImageWidth width, bool readCtlAfterUnlock) {
    TargetBus& bus = target.Bus();
    const uint32_t fmc = target.ActiveFMCBase;
    uint32_t ctl = 0;
    // The value in ctl is not used; only a failed read matters, and it stops the rewrite before
    // the erase.
    if (!target.UnlockOPTBytes() || (readCtlAfterUnlock && !bus.ReadWord(fmc + kFmcCtl0, ctl))) {
        return 0;
    }
    std::vector<uint8_t> previous;
    // Must be read before the erase. If it fails the rewrite still goes on, but without bytes to
    // put back.
    const bool havePrevious = ReadOptionMemory(target, previous);
    if (!EraseOptionBytes(target, kOptionPolls, false)) {
        RestoreOptionImage(target, width);
        ShowMessageText(kSetFailed);
        return 0;
    }
    const std::vector<uint8_t>& image = target.OPTBytesImage;
    // Worked out again because the image may have been edited since it was read, and the check
    // after the reset compares the chip with this value.
    target.ReadProtectRequested = !image.empty() && image[0] != kReadProtectNone ? 1 : 0;
    if (!ProgramErasedOptionBytes(target, width, [&bus, fmc](uint32_t& stat) {
            return fmcsteps::Wait(bus, fmcsteps::IdlePoll(kBank0Map, fmc), kOptionPolls, stat) ==
                   PollResult::Done;
        })) {
        WriteBackOptionBytes(target, width, havePrevious ? &previous : nullptr);
        ShowMessageText(kSetFailed);
        return 0;
    }
    return FinishOptionWrite(target);
}

// Expects an erased option area. The caller's `ended` chooses how to wait and must fill stat,
// whose error flags are tested below.
bool ProgramErasedOptionBytes(const QZ32MCU& target, ImageWidth width,
                              const std::function<bool(uint32_t& stat)>& ended) {
    ProgramOptionImage(target, width);
    uint32_t stat = 0;
    const bool done = ended(stat);
    target.Bus().ClearBits(target.ActiveFMCBase + kFmcCtl0, kFmcCtlObPg);
    // A controller may end the programming normally and store nothing: the value bytes are read
    // back before a reset would load erased option bytes and read-protect the chip.
    return done && !(stat & kFmcStatErrors) && ValueBytesStored(target, target.OPTBytesImage);
}

// Unlike OptionBytesMatchImage it leaves OPTBytesImage alone, so after a mismatch the wanted bytes
// are still there.
bool ValueBytesStored(const QZ32MCU& target, const std::vector<uint8_t>& image) {
    std::vector<uint8_t> chip;
    if (!ReadOptionMemory(target, chip)) {
        return false;
    }
    for (size_t i = 0; i < chip.size() && i < image.size(); i += 2) {
        if (chip[i] != image[i]) {
            return false;
        }
    }
    return true;
}

// With no previous bytes it returns at once and the option area stays as the failed programming
// left it. The outcome is not returned; callers report the failure either way.
void WriteBackOptionBytes(QZ32MCU& target, ImageWidth width, const std::vector<uint8_t>* previous) {
    if (previous == nullptr || previous->empty()) {
        return;
    }
    std::vector<uint8_t> wanted = *previous;
    // ProgramErasedOptionBytes takes its bytes from OPTBytesImage, so the old ones are swapped in
    // for the call. The swap at the end brings the wanted image back on both paths.
    std::swap(target.OPTBytesImage, wanted);
    TargetBus& bus = target.Bus();
    const uint32_t fmc = target.ActiveFMCBase;
    if (EraseOptionBytes(target, kOptionPolls, false)) {
        ProgramErasedOptionBytes(target, width, [&bus, fmc](uint32_t& stat) {
            return fmcsteps::Wait(bus, fmcsteps::IdlePoll(kBank0Map, fmc), kOptionPolls, stat) ==
                   PollResult::Done;
        });
    }
    std::swap(target.OPTBytesImage, wanted);
}

int32_t FinishOptionWrite(QZ32MCU& target) {
    // OBWEN is cleared while CTL0 is still open; the next call sets LK.
    target.Bus().ClearBits(target.ActiveFMCBase + kFmcCtl0, kFmcCtlObWen);
    return LockAndCheckOptionWrite(target, target.ActiveFMCBase);
}

}  // namespace qz::targets::classicoptions

// Starts from a fresh read, so edits made to OPTBytesImage but not yet written are replaced by the
// chip's bytes, and only the protection pair changes.
int32_t QZ32MCU::ConfigReadProtect(int32_t level) {
    if (!HaltForOptionChange(*this) || !ReadFreshOptionImage(*this)) {
        return 0;
    }
    if (!UnlockOPTBytes()) {
        return 0;
    }
    // The image was read from the chip just now: it is what goes back after a failed programming.
    const std::vector<uint8_t> previous = OPTBytesImage;
    if (!EraseOptionBytes(*this, kOptionPolls, false)) {
        // The new level is not in the image yet, so this programs the bytes just read from the
        // chip.
        RestoreOptionImage(*this, ImageWidth::HalfWords);
        ShowMessageText(kSetFailed);
        return 0;
    }
    ApplyReadProtectLevel(*this, level);
    const auto ended = [this](uint32_t& stat) {
        // Asks for the end flag as well, where RewriteOptionImage is content with an idle
        // controller.
        return OptionProgrammingEnded(Bus(), ActiveFMCBase, kOptionPolls, stat);
    };
    if (!ProgramErasedOptionBytes(*this, ImageWidth::HalfWords, ended)) {
        WriteBackOptionBytes(*this, ImageWidth::HalfWords, &previous);
        ShowMessageText(kSetFailed);
        return 0;
    }
    return FinishOptionWrite(*this);
}

// Writes OPTBytesImage as the caller left it, without reading the chip first, so ReadOPTBytes must
// have succeeded before. An image of 8 bytes for a 16-byte area is refused.
int32_t QZ32MCU::WriteOPTBytes() {
    if (!ReadyToWriteOptionImage(*this, size_t(std::max(OPTBytesSize, 0)))) {
        return 0;
    }
    return RewriteOptionImage(*this, ImageWidth::HalfWords, true);
}
