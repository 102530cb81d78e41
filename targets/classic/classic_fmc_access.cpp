/*
 * Fills in the register addresses, bits and limits that the step runner in fmcsteps works from.
 * The bank maps give offsets, BankOperation adds the controller base, and ProgramBankPart attaches
 * its data write as the feed step before running the result. The key unlocks are only described
 * here, so a caller must have opened the bank before programming.
 */
#include "targets/classic/classic_fmc_access.h"

#include "targets/classic/classic_fmc_regs.h"
#include "targets/qz32mcu.h"

namespace qz::targets::classicfmc {

const BankMap& Bank0() {
    static const BankMap bank{kBank0Map, kFmcAddr0, 33};
    return bank;
}

const BankMap& Bank1() {
    static const BankMap bank{kBank1Map, kFmcAddr1, 47};
    return bank;
}

fmcsteps::KeyUnlock LockBitUnlock(uint32_t ctl, uint32_t keyRegister, int32_t reads, int32_t pairs) {
    return {ctl, kFmcCtlLk, false, keyRegister, fmcsteps::kFlashKeys, reads, pairs};
}

fmcsteps::KeyUnlock OptionEnableUnlock(uint32_t ctl, uint32_t keyRegister, int32_t reads, int32_t pairs) {
    return {ctl, kFmcCtlObWen, true, keyRegister, fmcsteps::kFlashKeys, reads, pairs};
}

bool ClearStatusFlags(TargetBus& bus, uint32_t statAddress) {
    return static_cast<bool>(bus.WriteWord(statAddress, kFmcStatFlags));
}

fmcsteps::Operation BankOperation(uint32_t fmc, uint32_t stat, uint32_t ctl, uint32_t opBits,
                                  uint32_t startBit) {
    return {fmc + stat, fmc + ctl, kFmcStatFlags, opBits, startBit, kFmcStatBusy, kFmcStatErrors};
}

bool WordReadsProgrammed(TargetBus& bus, uint32_t address) {
    uint32_t word = 0;
    // A failed read gives false just as an erased word does, so false alone does not prove blank.
    // Address 0x08000006 is read at 0x08000004.
    return bus.ReadWord(address & ~3u, word) && word != 0xFFFFFFFF;
}

bool ProgramBankPart(QZ32MCU& target, const BankMap& bank, const uint8_t* data, uint32_t length,
                     uint32_t address) {
    TargetBus& bus = target.Bus();
    // Start bit 0: the feed's writes do the programming.
    fmcsteps::Operation op = BankOperation(target.ActiveFMCBase, bank.stat, bank.ctl, kFmcCtlPg, 0);
    op.feed = [&] { return static_cast<bool>(bus.WriteBlock(address, data, length)); };
    uint32_t stat = 0;
    return fmcsteps::RunOperation(bus, op, target.ErasePollLimit, stat) == fmcsteps::OpResult::Done;
}

}  // namespace qz::targets::classicfmc
