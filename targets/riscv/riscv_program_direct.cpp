// Programming without a routine on the RISC-V series: word by word through the classic
// controller's bank 0, each step awaited and judged by its own flags.
#include "targets/fmc_steps.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kStat = 0x0C;
constexpr uint32_t kCtl = 0x10;
constexpr uint32_t kStatBusy = 0x01;
constexpr uint32_t kStatErrors = 0x14;  // PGERR, WPERR
constexpr uint32_t kStatEnd = 0x20;
constexpr uint32_t kCtlPg = 0x01;
constexpr uint32_t kCtlStaleBits = 0x1400;
constexpr int32_t kBusyReads = 1001;

uint32_t LittleEndian(const uint8_t* bytes, uint32_t count) {
    uint32_t value = 0;
    for (uint32_t i = 0; i < count; ++i) {
        value |= uint32_t(bytes[i]) << (8 * i);
    }
    return value;
}

// Error flags written back when set; true when they read clear afterwards.
bool ClearErrorFlags(TargetBus& bus, uint32_t stat) {
    uint32_t value = 0;
    if (!bus.ReadWord(stat, value)) {
        return false;
    }
    if ((value & kStatErrors) == 0) {
        return true;
    }
    return bus.WriteWord(stat, value & kStatErrors) && bus.ReadWord(stat, value) &&
           (value & kStatErrors) == 0;
}

bool ClearStaleControlBits(TargetBus& bus, uint32_t ctl) {
    uint32_t value = 0;
    if (!bus.ReadWord(ctl, value)) {
        return false;
    }
    return (value & kCtlStaleBits) == 0 || bus.WriteWord(ctl, value & ~kCtlStaleBits);
}

bool WaitIdle(TargetBus& bus, uint32_t stat) {
    uint32_t last = 0;
    return fmcsteps::WaitWhileBusy(bus, {stat, kStatBusy}, kBusyReads, last) == fmcsteps::PollResult::Done;
}

// One step of at most four bytes: a whole word, three bytes padded with 0xFF as a word, two
// bytes as a half-word, one byte padded with 0xFF as a half-word.
bool WriteStep(TargetBus& bus, uint32_t address, const uint8_t* bytes, uint32_t count) {
    if (count >= 3) {
        const uint32_t word = count == 4 ? LittleEndian(bytes, 4) : LittleEndian(bytes, 3) | 0xFF000000u;
        return bus.WriteWord(address, word);
    }
    const uint32_t half = count == 2 ? LittleEndian(bytes, 2) : LittleEndian(bytes, 1) | 0xFF00u;
    return bus.WriteHalfWord(address, uint16_t(half));
}

}  // namespace

int32_t QZ32MCU_32501::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    // A range that does not fit below FlashEnd is refused whole, before the controller is touched.
    if (data == nullptr || address > FlashEnd || length > uint64_t(FlashEnd) - address + 1) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t stat = ActiveFMCBase + kStat;
    const uint32_t ctl = ActiveFMCBase + kCtl;
    if (UnlockFlash() == 0 || !ClearErrorFlags(bus, stat) || !ClearStaleControlBits(bus, ctl) ||
        !WaitIdle(bus, stat) || !bus.SetBits(ctl, kCtlPg)) {
        return 0;
    }
    // Every step must end with the end flag: a step that shows neither an error nor the end has
    // not been seen to program.
    int32_t result = length > 0 ? 1 : 0;
    for (uint32_t offset = 0; offset < length && result != 0; offset += 4) {
        const uint32_t count = length - offset < 4 ? length - offset : 4;
        if (!WriteStep(bus, address + offset, data + offset, count)) {
            ShowMessageText("Risc-v write error.");
            result = 0;
            break;
        }
        uint32_t flags = 0;
        if (!WaitIdle(bus, stat) || !bus.ReadWord(stat, flags)) {
            result = 0;
        } else if ((flags & kStatErrors) != 0) {
            ShowMessageText("PGERR or WPERR occurred in the peocess of flash programmming.");
            bus.WriteWord(stat, flags & kStatErrors);
            result = 0;
        } else if ((flags & kStatEnd) != 0) {
            bus.WriteWord(stat, kStatEnd);
        } else {
            result = 0;
        }
    }
    bus.ClearBits(ctl, kCtlPg);
    return result;
}
