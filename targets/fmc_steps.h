// The steps every flash controller of the target families takes alike, over a TargetBus: a
// bounded wait on a status register, a key-pair unlock, and the operation sequence "clear flags,
// set the operation bits, start, wait, clear the operation bits, check the flags". Each
// controller passes its registers, bits, budgets and sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "targets/bus_sequence.h"
#include "targets/target_bus.h"

namespace qz::targets::fmcsteps {

enum class PollResult { Done, TimedOut, ReadFailed };

// A status register and the bits that show the controller still working: set (BUSY), or, with
// `whileClear`, clear (waiting for an end flag).
struct Poll {
    uint32_t address;
    uint32_t mask;
    uint32_t sleepMs = 0;  // after each read that shows it working
    bool whileClear = false;
    // A failed read counts as one that shows it working: the wait goes on.
    bool failedReadWaits = false;
    // Queues, after each read that shows it working, accesses that go with the next read (alone
    // before a pause and at the end of the wait).
    std::function<void(BusSequence&)> afterWorking = {};
};

// Status reads shared by the waits of one operation.
struct ReadBudget {
    int32_t left;
};

// Reads the status while it shows the controller working, each read taken from `budget`; a failed
// read ends the wait (ReadFailed). A read goes in one list behind what `seq` holds (a Stop access
// of it that fails ends the wait unread), else alone. With no read left in `budget` what `seq`
// holds still goes and the wait times out. `last` keeps the last value read (0 when none was).
PollResult Wait(BusSequence& seq, const Poll& poll, ReadBudget& budget, uint32_t& last);
// The same with nothing in front.
PollResult Wait(TargetBus& bus, const Poll& poll, ReadBudget& budget, uint32_t& last);
// The same with `reads` reads of its own.
PollResult Wait(TargetBus& bus, const Poll& poll, int32_t reads, uint32_t& last);

// One controller's map: the registers its waits and unlock use (offsets from its base), their
// bits and its wait budget. Each family holds one value per controller (per side where a
// controller has two) beside its register offsets.
struct ControllerMap {
    uint32_t key;       // the flash key register
    uint32_t stat;      // the status register
    uint32_t ctl;       // the control register
    uint32_t busy;      // STAT: set while the controller works
    uint32_t lock;      // CTL: set while the flash is locked
    int32_t idleReads;  // status reads of a wait for idle
};

// STAT of the controller at `base` read while BUSY is set, `sleepMs` after each busy read.
Poll IdlePoll(const ControllerMap& map, uint32_t base, uint32_t sleepMs = 0);

// Wait for IdlePoll: true when it read idle.
bool WaitIdle(TargetBus& bus, const ControllerMap& map, uint32_t base, ReadBudget& budget, uint32_t& stat,
              uint32_t sleepMs = 0);
// The same with `reads` reads of its own.
bool WaitIdle(TargetBus& bus, const ControllerMap& map, uint32_t base, int32_t reads, uint32_t sleepMs = 0);

// Wait for idle and then the word at `address` read, for a controller this host saw idle with
// nothing started since: the read goes behind the first status read, both in one list behind what
// `seq` holds, as the access an idle read is followed by. True when the wait read idle and the word was read
// into `value`. Should the status read show busy after all, the wait goes on alone and the word is read again
// after it (the chip then sees one read of it more, nothing else).
bool WaitIdleThenRead(BusSequence& seq, const ControllerMap& map, uint32_t base, ReadBudget& budget,
                      uint32_t address, uint32_t& value, uint32_t& stat);

// Two words written in order to a key register.
struct KeyPair {
    uint32_t first;
    uint32_t second;
};
// The pair that opens the flash (every controller of the families; the classic controller's
// option bytes too), and the pair of the option registers of the sector and second-generation
// controllers.
inline constexpr KeyPair kFlashKeys{0x45670123, 0xCDEF89AB};
inline constexpr KeyPair kOptionRegisterKeys{0x08192A3B, 0x4C5D6E7F};

// A register that shows whether a key pair has opened the controller, and the pair.
struct KeyUnlock {
    uint32_t gate;         // the register read
    uint32_t gateMask;     // the bits that tell
    bool openWhenSet;      // open when they read set (an enable bit), else when clear (a lock bit)
    uint32_t keyRegister;  // the pair is written here
    KeyPair keys;
    int32_t reads;                 // gate reads at most
    int32_t pairs;                 // key pairs at most, one after each closed read while any are left
    uint32_t leadKeyRegister = 0;  // when not 0, the first key is written here before each pair
};

// Reads the gate; while it shows closed, writes the key pair (while pairs are left) and reads
// again. Keys go only to a controller read as closed (keys to an open one are a wrong sequence
// that locks it until reset), so a failed read ends it; after a failed key write no further key
// of that round goes. True when a read showed it open.
bool OpenWithKeys(TargetBus& bus, const KeyUnlock& unlock);
// The same where the first gate read was already made (behind an earlier access) and read
// `firstGate`: it counts as the first of `unlock.reads`.
bool OpenWithKeys(TargetBus& bus, const KeyUnlock& unlock, uint32_t firstGate);

// The flash unlock of the controller at `base`: open when CTL shows the lock bit clear; at most
// `pairs` flash key pairs and one read more.
KeyUnlock FlashUnlock(const ControllerMap& map, uint32_t base, int32_t pairs);

// Writes the key pair once (no read).
void WriteKeyPair(TargetBus& bus, uint32_t keyRegister, KeyPair keys);

// One controller operation (erase, program, option erase).
struct Operation {
    uint32_t stat;
    uint32_t ctl;
    uint32_t clearFlags;  // written to STAT first (write-1-to-clear); 0 writes nothing
    uint32_t opBits;      // set in CTL, cleared again at the end (but for `keepBits`)
    uint32_t startBit;    // set after opBits (and after `feed`); 0 when opBits start it
    uint32_t busyMask;
    uint32_t errorMask;
    uint32_t keepBits = 0;  // of opBits, left set for a step that follows
    uint32_t sleepAfterStartMs = 0;
    uint32_t pollSleepMs = 0;
    // Runs once the operation bits are set, before the start (the page address, or the data of
    // a programming run); false marks the operation failed: no start follows, it still waits
    // and ends.
    std::function<bool()> feed = {};
};

enum class OpResult { Done, ControlFailed, FeedFailed, TimedOut, ReadFailed, FlagError };

// Runs the operation with status reads from `budget`; `stat` keeps the last status read. The
// operation bits are cleared on every way out once they may have been set.
OpResult RunOperation(TargetBus& bus, const Operation& op, ReadBudget& budget, uint32_t& stat);
OpResult RunOperation(TargetBus& bus, const Operation& op, int32_t reads, uint32_t& stat);

}  // namespace qz::targets::fmcsteps
