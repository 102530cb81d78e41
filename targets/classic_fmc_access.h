// Small register steps of the classic flash controller, shared by the flash and option-byte
// operations of QZ32MCU. Every change of a control register is a read-modify-write of the word.
#pragma once

#include <cstdint>

#include "targets/probe_access.h"

class QZ32MCU;

namespace classicfmc {

// One bank's registers (offsets from ActiveFMCBase) and the sleep its erases take.
struct BankRegisters {
    uint32_t key;
    uint32_t stat;
    uint32_t ctl;
    uint32_t addr;
    uint32_t eraseSleepMs;
};
const BankRegisters& Bank0();
const BankRegisters& Bank1();

using qz::targets::ReadWord;
using qz::targets::WriteWord;
bool SetBits(uint32_t address, uint32_t bits);
bool ClearBits(uint32_t address, uint32_t bits);

// Writes 1 to the error and end flags, so that a later check sees only what the next operation
// sets.
bool ClearStatusFlags(uint32_t statAddress);

enum class PollResult { Done, TimedOut, ReadFailed };
// Reads the status register while BUSY is set, at most `maxReads` reads; `lastStat` holds the
// last value read.
PollResult PollWhileBusy(uint32_t statAddress, int32_t maxReads, uint32_t& lastStat);

// 1 when the word at the address (aligned down) reads back and is not erased.
bool WordReadsProgrammed(uint32_t address);

// Writes one part of a direct programming run through one bank's registers with PG set, then
// waits for the controller and checks its error flags. The caller unlocked the bank.
bool ProgramBankPart(QZ32MCU& target, const BankRegisters& bank, const uint8_t* data, uint32_t length,
                     uint32_t address);

}  // namespace classicfmc
