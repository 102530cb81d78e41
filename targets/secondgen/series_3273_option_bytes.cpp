// Series 3273's option registers: the 88-byte option image read from them, the bank layout and
// protected areas it gives, read protection and the image written back.
#include <vector>

#include "platform/sleep.h"
#include "targets/bus_sequence.h"
#include "targets/fmc_steps.h"
#include "targets/secondgen/series_3273.h"
#include "targets/secondgen/series_3273_regs.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::series3273;

namespace {

constexpr int32_t kOptionKeyPairs = 999;
constexpr int32_t kOptionStartPolls = 100;
constexpr uint32_t kReloadSettleMs = 3000;
constexpr uint32_t kOptionImageBytes = 88;

struct ReadProtectLevel {
    uint8_t value;
    int32_t requested;
};
constexpr ReadProtectLevel kReadProtectLevels[] = {{kReadProtectNone, 0}, {0xBB, 1}, {0xCC, 1}};

uint32_t ImageByte(const std::vector<uint8_t>& image, size_t offset) {
    return offset < image.size() ? image[offset] : 0;
}

}  // namespace

int32_t QZ32MCU_3273::UnlockOPTBytes() {
    const fmcsteps::KeyUnlock unlock{
        ControllerBase + kCtl,         kCtlOptionLock,      false,          ControllerBase + kObKey,
        fmcsteps::kOptionRegisterKeys, kOptionKeyPairs + 1, kOptionKeyPairs};
    return fmcsteps::OpenWithKeys(Bus(), unlock) ? 1 : 0;
}

int32_t QZ32MCU_3273::ReadActualReadProtect() {
    uint32_t option = 0;
    if (!Bus().ReadWord(ControllerBase + kOptionFirst, option)) {
        return 0;
    }
    ReadProtectActual = (option & 0xFF) != kReadProtectNone ? 1 : 0;
    return 1;
}

int32_t QZ32MCU_3273::ReadOPTBytes() {
    ReadProtectRequested = 0;
    std::vector<uint8_t> image = OPTBytesImage;
    image.resize(std::max<size_t>(image.size(), kOptionImageBytes), 0xFF);
    // The option registers in one list, which stops at the first read that fails.
    BusSequence seq(Bus());
    std::vector<LaterWord> words;
    for (uint32_t word : kOptionImageWords) {
        words.push_back(seq.ReadLater(ControllerBase + kOptionFirst + 4 * word));
    }
    if (!seq.Flush()) {
        OPTBytesImageValid = false;
        return 0;  // the layout stays as it was
    }
    for (size_t i = 0; i < words.size(); ++i) {
        StoreImageWord(image, kOptionImageWords[i], *words[i]);
    }
    OPTBytesImage = image;
    ApplyBankLayout();
    // The page list was built at connect from the constructor's image; it follows the layout
    // read from the chip.
    BuildPageList();
    WPPresent = ReadWPState();
    if (!ReadActualReadProtect()) {
        ShowMessageText("Fail to read the value of PLEVEL field.");
        return 0;
    }
    ReadProtectRequested = image[0] != kReadProtectNone ? 1 : 0;
    OPTBytesImageValid = true;
    return 1;
}

void QZ32MCU_3273::ApplyBankLayout() {
    DualBank = DualBankIn(OPTBytesImage) ? 1 : 0;
    ReadoutUnit = DualBank ? 8 : 16;
    BankPageSize = DualBank ? 1024 : 2048;
    Bank1Base = FlashBase;
    Bank2Base = DualBank ? kBank2Base : FlashBase;
    RebuildPageTable();
}

int32_t QZ32MCU_3273::BuildWPRegions() {
    return 1;
}

int32_t QZ32MCU_3273::ReadWPState() {
    WPRegions.clear();
    ProtectedAreas = {};
    const std::vector<uint8_t>& image = OPTBytesImage;
    const uint64_t unit = uint32_t(std::max(ReadoutUnit, 0));
    const uint64_t page = uint32_t(std::max(BankPageSize, 0));
    // An area from `first` to before `endExclusive` (bytes from the bank base).
    const auto area = [](uint64_t base, uint64_t first, uint64_t endExclusive) {
        return ProtectedArea{uint32_t(base + first), uint32_t(base + endExclusive - 1), 0};
    };
    const auto byteAt = [&image](size_t offset) { return uint64_t{ImageByte(image, offset)}; };
    // Bank 1 from image words 1 to 4 and byte 80, bank 2 from words 9 to 12 and byte 84.
    struct BankBytes {
        uint64_t base;
        uint32_t readoutWord;
        size_t wpA;
        size_t wpB;
        size_t securable;
    };
    const BankBytes banks[] = {{Bank1Base, 1, 12, 16, 80}, {Bank2Base, 9, 44, 48, 84}};
    size_t at = 0;
    for (const BankBytes& bank : banks) {
        const uint64_t readoutStart = ImageWord(image, bank.readoutWord) & 0x7FFF;
        const uint64_t readoutEnd = ImageWord(image, bank.readoutWord + 1) & 0x7FFF;
        ProtectedAreas[at++] = area(bank.base, readoutStart * unit, (readoutEnd + 1) * unit);
        ProtectedAreas[at++] = area(bank.base, byteAt(bank.wpA) * page, (byteAt(bank.wpA + 2) + 1) * page);
        ProtectedAreas[at++] = area(bank.base, byteAt(bank.wpB) * page, (byteAt(bank.wpB + 2) + 1) * page);
        ProtectedAreas[at++] = area(bank.base, 0, byteAt(bank.securable) * page);
    }
    int32_t key = 0;
    for (ProtectedArea& protectedArea : ProtectedAreas) {
        if (protectedArea.Start < protectedArea.End) {
            protectedArea.Flag = 1;
            WPRegions.emplace(key++, WPRegion{protectedArea.Start, protectedArea.End, 1});
        }
    }
    return IsRangeWriteProtected(FlashBase, FlashEnd - FlashBase + 1);
}

bool QZ32MCU_3273::OpenOptionRegisters() {
    if (!HaltCPU()) {
        ShowMessageText("Halt CPU failed!");
        return false;
    }
    return UnlockFlash() && UnlockOPTBytes();
}

bool QZ32MCU_3273::StartAndReloadOptions() {
    TargetBus& bus = Bus();
    const uint32_t ctl = ControllerBase + kCtl;
    const bool started = bus.SetBits(ctl, kCtlOptionStart);
    const bool finished = fmcsteps::WaitIdle(bus, secondgen::kMap, ControllerBase, kOptionStartPolls);
    const bool reloaded = bus.SetBits(ctl, kCtlOptionReload);
    uint32_t value = 0;
    bus.ReadWord(ctl, value);
    qz::platform::SleepMs(kReloadSettleMs);
    return started && finished && reloaded;
}

int32_t QZ32MCU_3273::CheckReadProtectAfterReload() {
    if (!ResetAndHaltCPU() || !ReadActualReadProtect()) {
        return 0;
    }
    if (ReadProtectActual != ReadProtectRequested) {
        ShowMessageText("Option bytes configuration did not work.");
        return 0;
    }
    return 1;
}

// Only the read-protection byte changes, in the option register as read now: the image may be
// stale or never read, and writing its word 0 would flip the bank layout with it.
int32_t QZ32MCU_3273::ConfigReadProtect(int32_t level) {
    if (level < 0 || level >= int32_t(std::size(kReadProtectLevels))) {
        return 0;
    }
    if (!OpenOptionRegisters()) {
        return 0;
    }
    TargetBus& bus = Bus();
    uint32_t option = 0;
    if (!bus.ReadWord(ControllerBase + kOptionFirst, option)) {
        return 0;
    }
    option = (option & ~0xFFu) | kReadProtectLevels[level].value;
    ReadProtectRequested = kReadProtectLevels[level].requested;
    if (!bus.WriteWord(ControllerBase + kOptionFirst, option)) {
        return 0;
    }
    if (OPTBytesImage.size() >= 4) {
        StoreImageWord(OPTBytesImage, 0, option);
    }
    StartAndReloadOptions();
    return CheckReadProtectAfterReload();
}

// Writes the caller's image, and only one that was read from the chip or handed over whole.
int32_t QZ32MCU_3273::WriteOPTBytes() {
    if (!OPTBytesImageValid || OPTBytesImage.size() < kOptionImageBytes) {
        ShowMessageText("Fail to set option bytes");
        return 0;
    }
    if (!OpenOptionRegisters()) {
        return 0;
    }
    ReadProtectRequested = OPTBytesImage[0] != kReadProtectNone ? 1 : 0;
    bool written = true;
    for (uint32_t word : kOptionImageWords) {
        written = Bus().WriteWord(ControllerBase + kOptionFirst + 4 * word, ImageWord(OPTBytesImage, word)) &&
                  written;
    }
    const bool started = StartAndReloadOptions();
    if (!CheckReadProtectAfterReload()) {
        return 0;
    }
    return written && started ? 1 : 0;
}
