// Unlocking the classic flash controller's two banks (the programming routine needs them open).
#include "targets/classic_fmc_access.h"
#include "targets/probe_access.h"
#include "targets/qz32mcu.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kKey0 = 0x04;
constexpr uint32_t kCtl0 = 0x10;
constexpr uint32_t kKey1 = 0x44;
constexpr uint32_t kCtl1 = 0x50;
constexpr uint32_t kUnlockKey1 = 0x45670123;
constexpr uint32_t kUnlockKey2 = 0xCDEF89AB;

// Key order matters, and a pair sent to an open bank locks it until reset, so the writes are
// handed over as a step instead of being made here.
int32_t UnlockBank(uint32_t ctl, uint32_t key) {
    return classicfmc::UnlockWhileLocked(ctl, [key] {
        WriteWord(key, kUnlockKey1);
        WriteWord(key, kUnlockKey2);
    });
}

}  // namespace

int32_t QZ32MCU::UnlockBank0() {
    return UnlockBank(ActiveFMCBase + kCtl0, ActiveFMCBase + kKey0);
}

int32_t QZ32MCU::UnlockBank1() {
    return UnlockBank(ActiveFMCBase + kCtl1, ActiveFMCBase + kKey1);
}

// Bank 1 is tried only after bank 0 gives nonzero. A result of 0 can therefore leave bank 0 open.
int32_t QZ32MCU::UnlockFlash() {
    return UnlockBank0() != 0 ? UnlockBank1() : 0;
}
