// Unlocking the classic flash controller's two banks (the programming routine needs them open).
#include "targets/probe_access.h"
#include "targets/qz32mcu.h"

using namespace qz::targets;

namespace {

constexpr uint32_t kKey0 = 0x04;
constexpr uint32_t kCtl0 = 0x10;
constexpr uint32_t kKey1 = 0x44;
constexpr uint32_t kCtl1 = 0x50;
constexpr uint32_t kCtlLk = 1u << 7;
constexpr uint32_t kUnlockKey1 = 0x45670123;
constexpr uint32_t kUnlockKey2 = 0xCDEF89AB;
constexpr int kUnlockPairs = 100;

// While LK reads set, writes the key pair, at most 100 pairs; 1 when a last read shows LK clear.
int32_t UnlockBank(uint32_t ctl, uint32_t key) {
    for (int i = 0; i < kUnlockPairs; ++i) {
        uint32_t value = 0;
        if (!ReadWord(ctl, value) || (value & kCtlLk) == 0) {
            break;
        }
        WriteWord(key, kUnlockKey1);
        WriteWord(key, kUnlockKey2);
    }
    uint32_t value = 0;
    return ReadWord(ctl, value) && (value & kCtlLk) == 0 ? 1 : 0;
}

}  // namespace

int32_t QZ32MCU::UnlockBank0() {
    return UnlockBank(ActiveFMCBase + kCtl0, ActiveFMCBase + kKey0);
}

int32_t QZ32MCU::UnlockBank1() {
    return UnlockBank(ActiveFMCBase + kCtl1, ActiveFMCBase + kKey1);
}

int32_t QZ32MCU::UnlockFlash() {
    return UnlockBank0() != 0 ? UnlockBank1() : 0;
}
