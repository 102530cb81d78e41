// Option bytes, read protection and write-protected areas on the second-generation flash
// controller of series 32305 and 32305L: the option image is read from the option bytes and
// written through the option registers, which the controller programs on its option start.
#include <algorithm>
#include <vector>

#include "platform/sleep.h"
#include "targets/fmc_steps.h"
#include "targets/little_endian.h"
#include "targets/secondgen/second_gen_regs.h"
#include "targets/secondgen/second_gen_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::secondgen;

namespace {

constexpr int32_t kOptionKeyPairs = 1000;
constexpr int32_t kIdlePolls = 100;
constexpr int32_t kOptionStartPolls = 2000;
constexpr uint32_t kBeforeWriteSleepMs = 200;
constexpr uint32_t kBeforeReloadSleepMs = 1000;
constexpr uint32_t kOptionImageBytes = 120;
constexpr uint32_t kAreaEMask = 0x7F;
constexpr uint32_t kAreaBCMask = 0x3F;

// Image offsets of the option words and the option registers they go to.
struct OptionWord {
    uint32_t imageOffset;
    uint32_t registerOffset;
};
constexpr OptionWord kOptionWords[] = {{0, 0x20},  {8, 0x24},  {16, 0x28}, {24, 0x2C},
                                       {32, 0x30}, {40, 0x34}, {48, 0x38}, {112, 0x80}};

struct ReadProtectLevel {
    uint8_t value;
    int32_t requested;
};
constexpr ReadProtectLevel kReadProtectLevels[] = {{kReadProtectNone, 0}, {0xBB, 1}, {0xCC, 1}};

constexpr const char* kSetFailed = "Fail to set option bytes";

}  // namespace

int32_t QZ32MCU_32305::UnlockOPTBytes() {
    const fmcsteps::KeyUnlock unlock{
        ControllerBase + kCtl,         kCtlOptionLock,      false,          ControllerBase + kObKey,
        fmcsteps::kOptionRegisterKeys, kOptionKeyPairs + 1, kOptionKeyPairs};
    return fmcsteps::OpenWithKeys(Bus(), unlock) ? 1 : 0;
}

int32_t QZ32MCU_32305::ReadActualReadProtect() {
    uint32_t option = 0;
    if (!Bus().ReadWord(ControllerBase + kOptionReadProtect, option)) {
        return 0;
    }
    ReadProtectActual = (option & 0xFF) != kReadProtectNone ? 1 : 0;
    return 1;
}

int32_t QZ32MCU_32305::ReadOPTBytes() {
    ReadProtectRequested = 0;
    std::vector<uint8_t> bytes(size_t(std::max(OPTBytesSize, 0)));
    if (!Bus().ReadBlock(OPTBytesBase, bytes.data(), uint32_t(bytes.size()))) {
        OPTBytesImageValid = false;
        return 0;
    }
    OPTBytesImage = bytes;
    OPTBytesImageValid = false;
    WPPresent = ReadWPState();
    if (!ReadActualReadProtect()) {
        ShowMessageText("Fail to read the value of SPC field.");
        return 0;
    }
    uint32_t option = 0;
    if (!Bus().ReadWord(ControllerBase + kOptionReadProtect, option)) {
        return 0;
    }
    ReadProtectRequested = (option & 0xFF) != kReadProtectNone ? 1 : 0;
    OPTBytesImageValid = true;
    return 1;
}

int32_t QZ32MCU_32305::ConfigReadProtect(int32_t level) {
    // Every other option word is written back as the chip holds it now: an image held from
    // before may be stale, and one that was never read would write-protect the start of the flash.
    if (!ReadOPTBytes()) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    if (level >= 0 && level < int32_t(std::size(kReadProtectLevels)) && !OPTBytesImage.empty()) {
        OPTBytesImage[0] = kReadProtectLevels[level].value;
        ReadProtectRequested = kReadProtectLevels[level].requested;
    }
    return WriteOPTBytes();
}

int32_t QZ32MCU_32305::WriteOPTBytes() {
    return WriteOptionRegisters(ControllerBase);
}

int32_t QZ32MCU_32305::WriteOptionRegisters(uint32_t base) {
    // Only an image read from the chip or handed over whole is written.
    if (!OPTBytesImageValid || OPTBytesImage.size() < kOptionImageBytes) {
        ShowMessageText(kSetFailed);
        return 0;
    }
    if (!HaltCPU()) {
        return 0;
    }
    TargetBus& bus = Bus();
    if (!fmcsteps::WaitIdle(bus, kMap, base, kIdlePolls) || !UnlockFlash() || !UnlockOPTBytes()) {
        return 0;
    }
    ReadProtectRequested = OPTBytesImage[0] != kReadProtectNone ? 1 : 0;
    qz::platform::SleepMs(kBeforeWriteSleepMs);
    bool written = true;
    for (const OptionWord& word : kOptionWords) {
        written = written && Bus().WriteWord(base + word.registerOffset,
                                             LoadLe32(OPTBytesImage.data() + word.imageOffset));
    }
    if (!written || !bus.SetBits(base + kCtl, kCtlOptionStart) ||
        !fmcsteps::WaitIdle(bus, kMap, base, kOptionStartPolls)) {
        bus.SetBits(base + kCtl, kCtlLock);  // nothing is left open
        return 0;
    }
    qz::platform::SleepMs(kBeforeReloadSleepMs);
    // The reload puts the new option bytes in force and locks the controller again.
    bus.SetBits(base + kCtl, kCtlOptionReload);
    uint32_t stat = 0;
    const bool statRead = static_cast<bool>(Bus().ReadWord(base + kStat, stat));
    if (!ReadActualReadProtect()) {
        return 0;
    }
    bool loaded = false;
    if (ReadProtectActual == ReadProtectRequested && !OptionRegistersHoldImage(base, loaded)) {
        return 0;  // an option register could not be read
    }
    if (ReadProtectActual != ReadProtectRequested || !loaded) {
        ShowMessageText("Option bytes configuration did not work.");
        return 0;
    }
    return statRead ? 1 : 0;
}

bool QZ32MCU_32305::OptionRegistersHoldImage(uint32_t base, bool& equal) {
    // The reload loads the option registers from what the option start stored.
    equal = true;
    for (const OptionWord& word : kOptionWords) {
        uint32_t value = 0;
        if (!Bus().ReadWord(base + word.registerOffset, value)) {
            return false;
        }
        equal = equal && value == LoadLe32(OPTBytesImage.data() + word.imageOffset);
    }
    return true;
}

int32_t QZ32MCU_32305::ReadWPState() {
    return BuildWPAreas(0x7F);
}

int32_t QZ32MCU_32305::BuildWPAreas(uint32_t unitMask) {
    WPRegions.clear();
    WPAreas = {};
    if (OPTBytesImage.size() < kOptionImageBytes) {
        return 0;
    }
    const std::vector<uint8_t>& image = OPTBytesImage;
    const uint64_t base = FlashBase;
    // Start and end unit numbers (end inclusive) of areas A to D; area E runs from the flash base.
    const auto unitArea = [base](uint32_t startUnit, uint32_t endUnit, uint32_t unit) {
        return WPArea{uint32_t(base + uint64_t(startUnit) * unit),
                      uint32_t(base + (uint64_t(endUnit) + 1) * unit - 1), 0};
    };
    WPAreas[0] =
        unitArea(LoadLe32(image.data() + 8) & unitMask, LoadLe32(image.data() + 16) & unitMask, WPAreaUnit1);
    WPAreas[1] = unitArea(LoadLe16(image.data() + 24) & kAreaBCMask,
                          LoadLe16(image.data() + 26) & kAreaBCMask, WPAreaUnit2);
    WPAreas[2] = unitArea(LoadLe16(image.data() + 32) & kAreaBCMask,
                          LoadLe16(image.data() + 34) & kAreaBCMask, WPAreaUnit2);
    WPAreas[3] =
        unitArea(LoadLe32(image.data() + 40) & unitMask, LoadLe32(image.data() + 48) & unitMask, WPAreaUnit1);
    const uint32_t sizeE = LoadLe16(image.data() + 112) & kAreaEMask;
    // An empty area E ends before the flash base; it is kept as an area that protects nothing.
    WPAreas[4] = WPArea{FlashBase, uint32_t(base + uint64_t(sizeE) * WPAreaUnit2 - 1), 0};
    int32_t key = 0;
    for (size_t i = 0; i < WPAreas.size(); ++i) {
        WPArea& area = WPAreas[i];
        const bool empty = i == 4 ? sizeE == 0 : area.Start >= area.End;
        if (!empty) {
            area.Protected = 1;
            WPRegions.emplace(key++, WPRegion{area.Start, area.End, 1});
        }
    }
    return IsRangeWriteProtected(FlashBase, FlashEnd - FlashBase + 1);
}

int32_t QZ32MCU_32305L::WriteOPTBytes() {
    return WriteOptionRegisters(OwnControllerBase);
}

int32_t QZ32MCU_32305L::ReadWPState() {
    return BuildWPAreas(0x3F);
}
