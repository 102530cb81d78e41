// Unlocking the classic flash controller's two banks (the programming routine needs them open).
#include "targets/classic/classic_fmc_access.h"
#include "targets/qz32mcu.h"

using namespace qz::targets;
using namespace qz::targets::classicfmc;

namespace {

constexpr int32_t kUnlockRounds = 100;

// Adds the bank's offsets to the target's current ActiveFMCBase, so one routine serves both banks.
int32_t UnlockBank(QZ32MCU& target, const BankRegisters& bank) {
    const uint32_t fmc = target.ActiveFMCBase;
    return fmcsteps::OpenWithKeys(
               target.Bus(), LockBitUnlock(fmc + bank.ctl, fmc + bank.key, kUnlockRounds + 1, kUnlockRounds))
               ? 1
               : 0;
}

}  // namespace

int32_t QZ32MCU::UnlockBank0() {
    return UnlockBank(*this, Bank0());
}

int32_t QZ32MCU::UnlockBank1() {
    return UnlockBank(*this, Bank1());
}

// Bank 1 is tried only once bank 0 is open. Both calls are virtual: a 32201 target runs its own
// unlocks here.
int32_t QZ32MCU::UnlockFlash() {
    return UnlockBank0() != 0 ? UnlockBank1() : 0;
}
