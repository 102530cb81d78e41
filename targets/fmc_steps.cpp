#include "targets/fmc_steps.h"

#include "platform/sleep.h"
#include "targets/failure_cause.h"
#include "targets/write_behind_bus.h"

namespace qz::targets::fmcsteps {

namespace {

bool ShowsWorking(const Poll& poll, uint32_t value) {
    return ((value & poll.mask) != 0) != poll.whileClear;
}

}  // namespace

PollResult Wait(BusSequence& seq, const Poll& poll, ReadBudget& budget, uint32_t& last) {
    last = 0;
    while (budget.left > 0) {
        --budget.left;
        bool read = false;
        if (seq.Empty()) {
            read = static_cast<bool>(seq.Bus().ReadWord(poll.address, last));
        } else {
            const LaterWord word = seq.ReadLater(poll.address);
            read = seq.Flush();
            if (read) {
                last = *word;
            }
        }
        if (!read && !poll.failedReadWaits) {
            return PollResult::ReadFailed;
        }
        if (read && !ShowsWorking(poll, last)) {
            return PollResult::Done;
        }
        if (poll.afterWorking) {
            poll.afterWorking(seq);
        }
        if (poll.sleepMs != 0) {
            seq.Flush();
            qz::platform::SleepMs(poll.sleepMs);
        }
    }
    seq.Flush();
    return PollResult::TimedOut;
}

PollResult Wait(TargetBus& bus, const Poll& poll, ReadBudget& budget, uint32_t& last) {
    BusSequence nothingInFront(bus);
    return Wait(nothingInFront, poll, budget, last);
}

PollResult Wait(TargetBus& bus, const Poll& poll, int32_t reads, uint32_t& last) {
    ReadBudget budget{reads};
    return Wait(bus, poll, budget, last);
}

Poll IdlePoll(const ControllerMap& map, uint32_t base, uint32_t sleepMs) {
    return {base + map.stat, map.busy, sleepMs};
}

bool WaitIdle(TargetBus& bus, const ControllerMap& map, uint32_t base, ReadBudget& budget, uint32_t& stat,
              uint32_t sleepMs) {
    return Wait(bus, IdlePoll(map, base, sleepMs), budget, stat) == PollResult::Done;
}

bool WaitIdle(TargetBus& bus, const ControllerMap& map, uint32_t base, int32_t reads, uint32_t sleepMs) {
    ReadBudget budget{reads};
    uint32_t stat = 0;
    return WaitIdle(bus, map, base, budget, stat, sleepMs);
}

bool WaitIdleThenRead(BusSequence& seq, const ControllerMap& map, uint32_t base, ReadBudget& budget,
                      uint32_t address, uint32_t& value, uint32_t& stat) {
    stat = 0;
    if (budget.left <= 0) {
        seq.Flush();
        return false;
    }
    --budget.left;
    const LaterWord first = seq.ReadLater(base + map.stat);
    const LaterWord word = seq.ReadLater(address);
    seq.Flush();
    if (!first.Done()) {
        return false;
    }
    stat = *first;
    if ((stat & map.busy) != 0) {
        // The word read behind a busy read is not the one after the wait.
        return WaitIdle(seq.Bus(), map, base, budget, stat) && seq.Bus().ReadWord(address, value);
    }
    if (!word.Done()) {
        return false;
    }
    value = *word;
    return true;
}

KeyUnlock FlashUnlock(const ControllerMap& map, uint32_t base, int32_t pairs) {
    return {base + map.ctl, map.lock, false, base + map.key, kFlashKeys, pairs + 1, pairs};
}

void WriteKeyPair(TargetBus& bus, uint32_t keyRegister, KeyPair keys) {
    bus.WriteWord(keyRegister, keys.first);
    bus.WriteWord(keyRegister, keys.second);
}

namespace {

bool OpenWithKeysFrom(TargetBus& bus, const KeyUnlock& unlock, std::optional<uint32_t> firstGate) {
    // The keys written after a closed read are posted and go with the next read of the gate. A
    // key write that fails stops them - no key goes behind a failed one - and that round's read
    // then goes alone, so the rounds and their bounds stay as they were. Keys posted after the
    // last read go when the bus closes.
    WriteBehindBus keys(bus, WriteBehindBus::OnFailure::Stop);
    bool keyFailed = false;
    for (int32_t read = 1; read <= unlock.reads; ++read) {
        uint32_t value = 0;
        bool gateRead = false;
        if (read == 1 && firstGate) {
            value = *firstGate;
            gateRead = true;
        } else {
            gateRead = static_cast<bool>(keys.ReadWord(unlock.gate, value));
            if (!gateRead && keys.FailedPost()) {
                keyFailed = true;
                gateRead = static_cast<bool>(
                    keys.ReadWord(unlock.gate, value));  // a key failed: the read goes alone
            }
        }
        if (!gateRead) {
            return false;
        }
        if (((value & unlock.gateMask) != 0) == unlock.openWhenSet) {
            return true;
        }
        if (read <= unlock.pairs) {
            if (unlock.leadKeyRegister != 0) {
                keys.Post(unlock.leadKeyRegister, unlock.keys.first);
            }
            keys.Post(unlock.keyRegister, unlock.keys.first);
            keys.Post(unlock.keyRegister, unlock.keys.second);
        }
    }
    // Every read worked and the keys went, yet the gate stayed shut: a wrong key written earlier
    // holds the controller locked.
    if (!keyFailed) {
        NoteControllerState(ControllerState::FlashLockedByWrongKey);
    }
    return false;
}

}  // namespace

bool OpenWithKeys(TargetBus& bus, const KeyUnlock& unlock) {
    return OpenWithKeysFrom(bus, unlock, std::nullopt);
}

bool OpenWithKeys(TargetBus& bus, const KeyUnlock& unlock, uint32_t firstGate) {
    return OpenWithKeysFrom(bus, unlock, firstGate);
}

OpResult RunOperation(TargetBus& bus, const Operation& op, ReadBudget& budget, uint32_t& stat) {
    stat = 0;
    if (op.clearFlags != 0) {
        bus.WriteWord(op.stat, op.clearFlags);
    }
    if (!bus.SetBits(op.ctl, op.opBits)) {
        bus.ClearBits(op.ctl, op.opBits & ~op.keepBits);
        return OpResult::ControlFailed;
    }
    // A failed feed (the page address, say) leaves the register naming an earlier target:
    // starting then would erase or program that one instead.
    const bool fed = !op.feed || op.feed();
    if (op.startBit != 0 && fed && !bus.SetBits(op.ctl, op.startBit)) {
        bus.ClearBits(op.ctl, op.opBits & ~op.keepBits);
        return OpResult::ControlFailed;
    }
    if (op.sleepAfterStartMs != 0) {
        qz::platform::SleepMs(op.sleepAfterStartMs);
    }
    const PollResult poll = Wait(bus, Poll{op.stat, op.busyMask, op.pollSleepMs, false}, budget, stat);
    bus.ClearBits(op.ctl, op.opBits & ~op.keepBits);
    if (!fed) {
        return OpResult::FeedFailed;
    }
    if (stat & op.errorMask) {
        return OpResult::FlagError;
    }
    return poll == PollResult::Done       ? OpResult::Done
           : poll == PollResult::TimedOut ? OpResult::TimedOut
                                          : OpResult::ReadFailed;
}

OpResult RunOperation(TargetBus& bus, const Operation& op, int32_t reads, uint32_t& stat) {
    ReadBudget budget{reads};
    return RunOperation(bus, op, budget, stat);
}

}  // namespace qz::targets::fmcsteps
