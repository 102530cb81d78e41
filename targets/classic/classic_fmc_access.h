// Small register steps of the classic flash controller, shared by the flash and option-byte
// operations of QZ32MCU and its series, over the target object's bus. Every change of a control
// register is a read-modify-write of the word.
#pragma once

#include <cstdint>

#include "targets/fmc_steps.h"
#include "targets/target_bus.h"

class QZ32MCU;

namespace qz::targets::classicfmc {

using fmcsteps::PollResult;

// One bank's registers (offsets from the controller base) and the sleep its erases take.
struct BankRegisters {
    uint32_t key;
    uint32_t stat;
    uint32_t ctl;
    uint32_t addr;
    uint32_t eraseSleepMs;
};
const BankRegisters& Bank0();
const BankRegisters& Bank1();

// The key unlock of the control register at `ctl` through `keyRegister`: open when a read shows
// LK clear, at most `reads` reads and `pairs` key pairs.
fmcsteps::KeyUnlock LockBitUnlock(uint32_t ctl, uint32_t keyRegister, int32_t reads, int32_t pairs);
// The option-byte unlock: open when a read of `ctl` shows OBWEN set, at most `reads` reads and
// `pairs` key pairs to `keyRegister`.
fmcsteps::KeyUnlock OptionEnableUnlock(uint32_t ctl, uint32_t keyRegister, int32_t reads, int32_t pairs);

// Writes 1 to the error and end flags, so that a later check sees only what the next operation
// sets.
bool ClearStatusFlags(TargetBus& bus, uint32_t statAddress);

// Reads the status register while BUSY is set, at most `maxReads` reads; `lastStat` holds the
// last value read.
PollResult PollWhileBusy(TargetBus& bus, uint32_t statAddress, int32_t maxReads, uint32_t& lastStat);

// An operation on one status and control register pair of the controller at `fmc` (flags
// cleared first, BUSY waited on, the error flags checked).
fmcsteps::Operation BankOperation(uint32_t fmc, uint32_t stat, uint32_t ctl, uint32_t opBits,
                                  uint32_t startBit);

// 1 when the word at the address (aligned down) reads back and is not erased.
bool WordReadsProgrammed(TargetBus& bus, uint32_t address);

// Writes one part of a direct programming run through one bank's registers with PG set, then
// waits for the controller and checks its error flags. The caller unlocked the bank.
bool ProgramBankPart(QZ32MCU& target, const BankRegisters& bank, const uint8_t* data, uint32_t length,
                     uint32_t address);

}  // namespace qz::targets::classicfmc
