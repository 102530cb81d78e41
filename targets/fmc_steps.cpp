#include "targets/fmc_steps.h"

#include "platform/sleep.h"
#include "targets/write_behind_bus.h"

namespace qz::targets::fmcsteps {

PollResult WaitWhileBusy(TargetBus& bus, const Poll& poll, ReadBudget& budget, uint32_t& last) {
    last = 0;
    while (budget.left > 0) {
        --budget.left;
        if (!bus.ReadWord(poll.address, last)) {
            return PollResult::ReadFailed;
        }
        if (((last & poll.mask) != 0) == poll.whileClear) {
            return PollResult::Done;
        }
        if (poll.sleepMs != 0) {
            qz::platform::SleepMs(poll.sleepMs);
        }
    }
    return PollResult::TimedOut;
}

PollResult WaitWhileBusy(TargetBus& bus, const Poll& poll, int32_t reads, uint32_t& last) {
    ReadBudget budget{reads};
    return WaitWhileBusy(bus, poll, budget, last);
}

bool WaitIdle(TargetBus& bus, const ControllerMap& map, uint32_t base, ReadBudget& budget, uint32_t& stat,
              uint32_t sleepMs) {
    return WaitWhileBusy(bus, {base + map.stat, map.busy, sleepMs}, budget, stat) == PollResult::Done;
}

bool WaitIdle(TargetBus& bus, const ControllerMap& map, uint32_t base, int32_t reads, uint32_t sleepMs) {
    ReadBudget budget{reads};
    uint32_t stat = 0;
    return WaitIdle(bus, map, base, budget, stat, sleepMs);
}

PollResult PollIdle(TargetBus& bus, const ControllerMap& map, uint32_t base, int32_t reads, uint32_t& stat) {
    return WaitWhileBusy(bus, {base + map.stat, map.busy}, reads, stat);
}

bool WaitIdle(TargetBus& bus, const ControllerMap& map, uint32_t base, ReadBudget& budget) {
    uint32_t stat = 0;
    return WaitIdle(bus, map, base, budget, stat);
}

bool WaitIdle(TargetBus& bus, const ControllerMap& map, uint32_t base) {
    return WaitIdle(bus, map, base, map.idleReads);
}

bool WaitIdleBehind(TargetBus& bus, const ControllerMap& map, uint32_t base, ReadBudget& budget,
                    std::vector<BusAccess> front, size_t passBefore, uint32_t& stat) {
    stat = 0;
    const auto passFront = [passBefore](size_t failed) {
        return failed < passBefore ? std::optional(failed + 1) : std::nullopt;
    };
    if (budget.left <= 0) {
        RunPassingOverFailures(bus, front, passFront);
        return false;
    }
    --budget.left;
    front.push_back({BusAccess::Kind::ReadWord, base + map.stat});
    if (RunPassingOverFailures(bus, front, passFront) < front.size()) {
        return false;
    }
    stat = front.back().value;
    if ((stat & map.busy) == 0) {
        return true;
    }
    return WaitIdle(bus, map, base, budget, stat);
}

KeyUnlock FlashUnlock(const ControllerMap& map, uint32_t base, int32_t pairs) {
    return {base + map.ctl, map.lock, false, base + map.key, kFlashKeys, pairs + 1, pairs};
}

void WriteKeyPair(TargetBus& bus, uint32_t keyRegister, KeyPair keys) {
    bus.WriteWord(keyRegister, keys.first);
    bus.WriteWord(keyRegister, keys.second);
}

bool OpenWithKeys(TargetBus& bus, const KeyUnlock& unlock) {
    // The keys written after a closed read are posted and go with the next read of the gate. A
    // key write that fails stops them - no key goes behind a failed one - and that round's read
    // then goes alone, so the rounds and their bounds stay as they were. Keys posted after the
    // last read go when the bus closes.
    WriteBehindBus keys(bus, WriteBehindBus::OnFailure::Stop);
    for (int32_t read = 1; read <= unlock.reads; ++read) {
        uint32_t value = 0;
        bool gateRead = keys.ReadWord(unlock.gate, value);
        if (!gateRead && keys.FailedPost()) {
            gateRead = keys.ReadWord(unlock.gate, value);  // a key failed: the read goes alone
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
    return false;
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
    const bool fed = !op.feed || op.feed();
    if (op.startBit != 0 && !bus.SetBits(op.ctl, op.startBit)) {
        bus.ClearBits(op.ctl, op.opBits & ~op.keepBits);
        return OpResult::ControlFailed;
    }
    if (op.sleepAfterStartMs != 0) {
        qz::platform::SleepMs(op.sleepAfterStartMs);
    }
    const PollResult poll =
        WaitWhileBusy(bus, Poll{op.stat, op.busyMask, op.pollSleepMs, false}, budget, stat);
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
