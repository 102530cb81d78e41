// Series 3271: option words (read protection, DCRP and SCR areas, write protection), their
// option start, and the OTP block behind its own controller.
#include <string>
#include <vector>

#include "platform/sleep.h"
#include "targets/fmc_steps.h"
#include "targets/hp/series_3271.h"
#include "targets/hp/series_3271_regs.h"
#include "targets/little_endian.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::hp;

namespace {

// Moves option words and OTP bytes between the chip and the buffers of the target object.
// ReadOPTBytes builds the option image and marks it valid, which WriteOPTBytes demands before it
// writes. Both option writers follow one path: halt, unlock, write, StartOptionBytes, then compare
// the protection the chip reports with the one requested. The OTP block has its own controller and
// is reached in pieces through ReadOTPInto; writing it reads the block first, stores only changed
// words and reads them back.
constexpr uint32_t kOptionSettleMs = 3000;
constexpr uint32_t kDcrpMask = 0x7FF;
constexpr uint32_t kScrMask = 0xFFF;
// Byte 5 lies in image word 1, the word ConfigReadProtect rewrites.
constexpr size_t kReadProtectByte = 5;
// Counts the gap at 16 to 31 too, so that a buffer index equals the OTP offset.
constexpr uint32_t kOtpBytes = 48;

// Where the option image's words are read from (offsets from the controller base); words 2, 11
// and 12 are not read.
struct ImageWord {
    int32_t index;
    uint32_t offset;
};
// Each offset is 0x18 + 4 * index: word 13 is at 0x18 + 0x34 = 0x4C. A new entry has to keep to
// this, as the image is indexed by word.
constexpr ImageWord kReadWords[] = {{0, 0x18}, {1, 0x1C}, {3, 0x24}, {4, 0x28},  {5, 0x2C},  {6, 0x30},
                                    {7, 0x34}, {8, 0x38}, {9, 0x3C}, {10, 0x40}, {13, 0x4C}, {14, 0x50}};
// And the words an option write writes.
constexpr ImageWord kWrittenWords[] = {{1, 0x1C}, {4, 0x28}, {6, 0x30}, {8, 0x38}, {10, 0x40}, {14, 0x50}};

struct ReadProtectLevel {
    uint8_t value;
    int32_t requested;
};
// Indexed by the level asked for. The last two share requested 1 because ReadActualReadProtect
// yields just 0 or 1, and the two are compared after the option start.
constexpr ReadProtectLevel kLevels[] = {{0xAA, 0}, {0xBB, 1}, {0xCC, 1}};

// The area register's start and end fields (end at bit 16) by the Part's rule.
int32_t AreaRange(TargetBus& bus, uint32_t address, uint32_t mask, uint32_t& start, uint32_t& end) {
    uint32_t value = 0;
    if (!bus.ReadWord(address, value)) {
        return -2;
    }
    // With the DCRP mask, 0x00050002 gives first 2 and last 5, so the result is 4; 0x00020005
    // gives −1. The outputs are raw field values, not byte addresses, and are set only when the
    // last unit lies above the first.
    const uint32_t first = value & mask;
    const uint32_t lastUnit = (value >> 16) & mask;
    if (lastUnit < first) {
        return -1;
    }
    if (lastUnit == first) {
        return 0;
    }
    start = first;
    end = lastUnit;
    return int32_t(lastUnit - first + 1);
}

// The OTP offsets that exist, and the address code of each.
bool OtpRangeExists(uint32_t offset, uint32_t bytes) {
    // Added in 64 bits so that a huge length cannot wrap round to a small end. Offset 8 with 8
    // bytes ends at 16 and passes; with 12 bytes it ends at 20, inside the gap, and is refused.
    const uint64_t end = uint64_t(offset) + bytes;
    return !(offset >= 16 && offset <= 31) && !(end >= 17 && end <= 31) && offset <= 47 && end <= kOtpBytes;
}
uint32_t OtpCode(uint32_t offset) {
    // Offsets 0 and 4 give 0 and 32, 8 and 12 give 64 and 68, 32 and 44 give 256 and 268. The
    // division comes first, so the first two words have one code each, whatever the byte within
    // them.
    return offset < 8 ? offset / 4 * 32 : offset < 16 ? offset + 56 : offset + 224;
}
bool OtpWordWritten(uint32_t offset) {
    return offset < 16 || offset >= 32;
}

// The offsets of the gap (16 to 31, where the block has no bytes) that the buffer wants other
// than zero, as "16, 17, 20"; empty when there are none.
std::string GapBytesAsked(const std::vector<uint8_t>& buffer) {
    std::string offsets;
    for (size_t i = 16; i < 32 && i < buffer.size(); ++i) {
        if (buffer[i] != 0) {
            offsets += (offsets.empty() ? "" : ", ") + std::to_string(i);
        }
    }
    return offsets;
}

}  // namespace

int32_t QZ32MCU_3271::ReadDCRPRange(uint32_t& start, uint32_t& end) {
    return AreaRange(Bus(), ControllerBase + kDcrpArea, kDcrpMask, start, end);
}

int32_t QZ32MCU_3271::ReadSCRRange(uint32_t& start, uint32_t& end) {
    return AreaRange(Bus(), ControllerBase + kScrArea, kScrMask, start, end);
}

int32_t QZ32MCU_3271::ReadOPTBytes() {
    ReadProtectRequested = 0;
    // The 0xFF fill is what words 2, 11 and 12 keep, since no read replaces them.
    std::vector<uint8_t> image(size_t(std::max(OPTBytesSize, 60)), 0xFF);
    bool allRead = true;
    for (const ImageWord& w : kReadWords) {
        uint32_t word = 0;
        // The read stands before allRead so that it still runs after an earlier failure; swapped,
        // the first failure would skip all later reads.
        allRead = Bus().ReadWord(ControllerBase + w.offset, word) && allRead;
        StoreImageWord(image, size_t(w.index), word);
    }
    OPTBytesImage = image;
    // ReadWPState decodes OPTBytesImage, so the new image has to be stored before this call.
    WPPresent = ReadWPState();
    // Stays false on both failure returns below, which keeps WriteOPTBytes from writing a partly
    // read image.
    OPTBytesImageValid = false;
    if (!allRead) {
        return 0;
    }
    if (!ReadActualReadProtect()) {
        ShowMessageText("Fail to read the value of PLEVEL field.");
        return 0;
    }
    ReadProtectRequested = OPTBytesImage[kReadProtectByte] != kReadProtectNone ? 1 : 0;
    OPTBytesImageValid = true;
    return 1;
}

bool QZ32MCU_3271::StartOptionBytes() {
    TargetBus& bus = Bus();
    // Neither a failed start nor a wait that runs out is reported from here. Callers find out by
    // reading the chip again after the reset: the option writers compare the read protection,
    // EraseChip looks at the areas it removed.
    bus.SetBits(ControllerBase + kObCtl, kObCtlStart);
    fmcsteps::WaitIdle(bus, kMap, ControllerBase, kMap.idleReads);
    qz::platform::SleepMs(kOptionSettleMs);
    return ResetAndHaltCPU() != 0;
}

int32_t QZ32MCU_3271::ConfigReadProtect(int32_t level) {
    if (!HaltCPU()) {
        ShowMessageText(kHaltFailed);
        return 0;
    }
    if (!UnlockOPTBytes()) {
        return 0;
    }
    // Only the read-protection byte changes: the rest of the option word as the chip holds it now.
    uint32_t word = 0;
    if (!Bus().ReadWord(ControllerBase + kOptionWord, word)) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    // A level outside 0 to 2 leaves the protection byte as the chip holds it; the word is still
    // written back and started, and the expected state is taken from that byte.
    if (level >= 0 && level < int32_t(std::size(kLevels))) {
        word = (word & ~kReadProtectMask) | uint32_t(kLevels[level].value) << kReadProtectShift;
        ReadProtectRequested = kLevels[level].requested;
    } else {
        ReadProtectRequested = uint8_t(word >> kReadProtectShift) != kReadProtectNone ? 1 : 0;
    }
    // Keeps the image in step with the chip, so that a later WriteOPTBytes does not put the old
    // protection byte back.
    StoreImageWord(OPTBytesImage, 1, word);
    Bus().WriteWord(ControllerBase + kOptionWord, word);
    if (!StartOptionBytes() || !ReadActualReadProtect()) {
        return 0;
    }
    if (ReadProtectActual != ReadProtectRequested) {
        ShowMessageText(kOptionsDidNotWork);
        return 0;
    }
    return 1;
}

int32_t QZ32MCU_3271::WriteOPTBytes() {
    // Only an image read from the chip or handed over whole is written.
    if (!OPTBytesImageValid || OPTBytesImage.size() < 60) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    if (!HaltCPU()) {
        ShowMessageText(kHaltFailed);
        return 0;
    }
    if (!UnlockOPTBytes()) {
        return 0;
    }
    // Taken from the image again, as its bytes may have changed since the read; the check after
    // the option start relies on it.
    ReadProtectRequested = OPTBytesImage[kReadProtectByte] != kReadProtectNone ? 1 : 0;
    bool allWritten = true;
    for (const ImageWord& w : kWrittenWords) {
        // The write comes before allWritten so that each word is tried even after a failure. The
        // option start still follows, and the failure shows in the final result.
        allWritten =
            Bus().WriteWord(ControllerBase + w.offset, ImageWordOrErased(OPTBytesImage, size_t(w.index))) &&
            allWritten;
    }
    if (!StartOptionBytes() || !ReadActualReadProtect()) {
        return 0;
    }
    if (ReadProtectActual != ReadProtectRequested) {
        ShowMessageText(kOptionsDidNotWork);
        return 0;
    }
    return allWritten ? 1 : 0;
}

bool QZ32MCU_3271::ReadOTPInto(uint32_t offset, uint32_t bytes, std::vector<uint8_t>& buffer) {
    if (!OtpRangeExists(offset, bytes) || buffer.size() < kOtpBytes) {
        return false;
    }
    TargetBus& bus = Bus();
    const uint32_t control = OptionRegBase;
    // A request below four bytes still takes one word; 16 bytes take four.
    const uint32_t words = std::max<uint32_t>(bytes / 4, 1);
    uint32_t flags = 0;
    // The done flag is handled before the start because the wait at the end polls that same flag.
    // The address word carries the length above bit 10: 16 bytes from offset 32 give 0x4000 | 256
    // = 0x4100. The first access that fails ends the sequence.
    if (!bus.SetBits(control + kOtpFlags, kOtpFlagReadDone) || !bus.SetBits(control, kOtpCtlEnable) ||
        !bus.WriteWord(control + kOtpAddr, bytes << 10 | OtpCode(offset)) ||
        !bus.SetBits(control, kOtpCtlStart) ||
        fmcsteps::Wait(bus, fmcsteps::Poll{control + kOtpFlags, kOtpFlagReadDone, 0, true}, kOtpFlagReads,
                       flags) != fmcsteps::PollResult::Done) {
        return false;
    }
    // The second condition keeps each four-byte store inside the 48 bytes checked on entry.
    for (uint32_t i = 0; i < words && offset + 4 * i + 4 <= kOtpBytes; ++i) {
        uint32_t word = 0;
        // The data is addressed by plain byte offset; the code from OtpCode serves the address
        // register alone.
        if (!bus.ReadWord(OneTPBase + offset + 4 * i, word)) {
            return false;
        }
        StoreLe32(buffer.data() + offset + 4 * i, word);
    }
    return true;
}

bool QZ32MCU_3271::ReadOTPPiecesInto(std::vector<uint8_t>& buffer) {
    // Offsets 16 to 31 are not read below and stay 0, the value WriteOneTPBytes requires of them.
    buffer.assign(kOtpBytes, 0);
    return ReadOTPInto(0, 4, buffer) && ReadOTPInto(4, 4, buffer) && ReadOTPInto(8, 8, buffer) &&
           ReadOTPInto(32, 16, buffer);
}

int32_t QZ32MCU_3271::ReadOTPItem(uint32_t offset, uint32_t bytes) {
    // Reads straight into OneTPBuffer and leaves the bytes outside the words read as they were;
    // the buffer must already hold 48 bytes.
    return ReadOTPInto(offset, bytes, OneTPBuffer) ? 1 : 0;
}

int32_t QZ32MCU_3271::ReadOneTPPieces() {
    std::vector<uint8_t> pieces;
    const bool read = ReadOTPPiecesInto(pieces);
    OneTPBuffer = pieces;
    OneTPSize = int32_t(pieces.size());
    return read ? 1 : 0;
}

int32_t QZ32MCU_3271::WriteOneTPBytes() {
    // OTP words are written once: only the words whose value the buffer changes, against what
    // the chip holds now.
    if (const std::string gap = GapBytesAsked(OneTPBuffer); !gap.empty()) {
        const std::string text =
            "The OTP block has no bytes at offsets 16 to 31, which must be 0: the bytes at " + gap +
            " cannot be stored.";
        return Fail(text.c_str());
    }
    std::vector<uint8_t> now;
    if (OneTPBuffer.size() < kOtpBytes || !ReadOTPPiecesInto(now)) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t control = OptionRegBase;
    // Offsets stored in this call, so that the check at the end compares these words and no
    // others.
    std::vector<uint32_t> written;
    for (uint32_t offset = 0; offset < kOtpBytes; offset += 4) {
        const uint32_t word = LoadLe32(OneTPBuffer.data() + offset);
        // If only byte 33 differs, the word at offset 32 is written and the other words are left
        // alone.
        if (!OtpWordWritten(offset) || word == LoadLe32(now.data() + offset)) {
            continue;
        }
        uint32_t flags = 0;
        // One full sequence per word, with the data word handed over before the start. A failure
        // returns at once, and words finished in earlier rounds remain stored.
        if (!bus.SetBits(control + kOtpFlags, kOtpFlagWritten) || !bus.SetBits(control, kOtpCtlEnable) ||
            !bus.WriteWord(control + kOtpAddr, OtpCode(offset) | kOtpAddrWrite) ||
            !bus.WriteWord(OneTPBase + offset, word) || !bus.SetBits(control, kOtpCtlStart) ||
            fmcsteps::Wait(bus, fmcsteps::Poll{control + kOtpFlags, kOtpFlagWritten, 0, true}, kOtpFlagReads,
                           flags) != fmcsteps::PollResult::Done) {
            return 0;
        }
        written.push_back(offset);
    }
    // A buffer that matches the chip counts as success without a write.
    if (written.empty()) {
        return 1;
    }
    // Read into a fresh buffer, so the comparison is with what the chip now holds and OneTPBuffer
    // stays as the caller filled it.
    std::vector<uint8_t> after;
    if (!ReadOTPPiecesInto(after)) {
        return 0;
    }
    for (const uint32_t offset : written) {
        if (LoadLe32(after.data() + offset) != LoadLe32(OneTPBuffer.data() + offset)) {
            return 0;
        }
    }
    return 1;
}
