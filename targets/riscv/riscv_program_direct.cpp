// Programming without a routine on the RISC-V series: word by word through the classic
// controller's bank 0, each step awaited and judged by its own flags.
#include "targets/classic/classic_fmc_regs.h"
#include "targets/fmc_steps.h"
#include "targets/little_endian.h"
#include "targets/riscv/riscv_series.h"
#include "targets/target_globals.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;

namespace {

constexpr uint32_t kCtlStaleBits = 0x1400;
constexpr int32_t kBusyReads = 1001;

// Error flags written back when set; true when they read clear afterwards.
bool ClearErrorFlags(TargetBus& bus, uint32_t stat) {
    uint32_t value = 0;
    if (!bus.ReadWord(stat, value)) {
        return false;
    }
    if ((value & kFmcStatErrors) == 0) {
        return true;
    }
    return bus.WriteWord(stat, value & kFmcStatErrors) && bus.ReadWord(stat, value) &&
           (value & kFmcStatErrors) == 0;
}

bool ClearStaleControlBits(TargetBus& bus, uint32_t ctl) {
    uint32_t value = 0;
    if (!bus.ReadWord(ctl, value)) {
        return false;
    }
    return (value & kCtlStaleBits) == 0 || bus.WriteWord(ctl, value & ~kCtlStaleBits);
}

// One step of at most four bytes: a whole word, three bytes padded with 0xFF as a word, two
// bytes as a half-word, one byte padded with 0xFF as a half-word.
bool WriteStep(TargetBus& bus, uint32_t address, const uint8_t* bytes, uint32_t count) {
    if (count >= 3) {
        const uint32_t word = count == 4 ? LoadLe(bytes, 4) : LoadLe(bytes, 3) | 0xFF000000u;
        return static_cast<bool>(bus.WriteWord(address, word));
    }
    const uint32_t half = count == 2 ? LoadLe(bytes, 2) : LoadLe(bytes, 1) | 0xFF00u;
    return static_cast<bool>(bus.WriteHalfWord(address, uint16_t(half)));
}

}  // namespace

int32_t QZ32MCU_32501::ProgramDirect(const uint8_t* data, uint32_t length, uint32_t address) {
    // A range that does not fit below FlashEnd is refused whole, before the controller is touched.
    if (data == nullptr || address > FlashEnd || length > uint64_t(FlashEnd) - address + 1) {
        return 0;
    }
    TargetBus& bus = Bus();
    const uint32_t stat = ActiveFMCBase + kFmcStat0;
    const uint32_t ctl = ActiveFMCBase + kFmcCtl0;
    if (UnlockFlash() == 0 || !ClearErrorFlags(bus, stat) || !ClearStaleControlBits(bus, ctl) ||
        !fmcsteps::WaitIdle(bus, kBank0Map, ActiveFMCBase, kBusyReads) || !bus.SetBits(ctl, kFmcCtlPg)) {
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
        if (!fmcsteps::WaitIdle(bus, kBank0Map, ActiveFMCBase, kBusyReads) || !bus.ReadWord(stat, flags)) {
            result = 0;
        } else if ((flags & kFmcStatErrors) != 0) {
            ShowMessageText("PGERR or WPERR occurred in the peocess of flash programmming.");
            bus.WriteWord(stat, flags & kFmcStatErrors);
            result = 0;
        } else if ((flags & kFmcStatEndF) != 0) {
            bus.WriteWord(stat, kFmcStatEndF);
        } else {
            result = 0;
        }
    }
    bus.ClearBits(ctl, kFmcCtlPg);
    return result;
}
