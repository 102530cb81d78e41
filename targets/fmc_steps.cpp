#include "targets/fmc_steps.h"

#include "platform/sleep.h"
#include "targets/failure_cause.h"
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

namespace {

// The first status read of a wait behind `front`, with `then` read behind it where given: answers
// how far the list ran (RunPassingOverFailures), or nothing when no read was left in `budget`
// (the front still went). The status read sits at front's old size.
std::optional<size_t> FirstStatusRead(TargetBus& bus, const ControllerMap& map, uint32_t base,
                                      ReadBudget& budget, std::vector<BusAccess>& front, size_t passBefore,
                                      std::optional<uint32_t> then) {
    const auto passFront = [passBefore](size_t failed) {
        return failed < passBefore ? std::optional(failed + 1) : std::nullopt;
    };
    if (budget.left <= 0) {
        RunPassingOverFailures(bus, front, passFront);
        return std::nullopt;
    }
    --budget.left;
    front.push_back({BusAccess::Kind::ReadWord, base + map.stat});
    if (then) {
        front.push_back({BusAccess::Kind::ReadWord, *then});
    }
    return RunPassingOverFailures(bus, front, passFront);
}

}  // namespace

bool WaitIdleBehind(TargetBus& bus, const ControllerMap& map, uint32_t base, ReadBudget& budget,
                    std::vector<BusAccess> front, size_t passBefore, uint32_t& stat) {
    stat = 0;
    const std::optional<size_t> ran =
        FirstStatusRead(bus, map, base, budget, front, passBefore, std::nullopt);
    if (!ran || *ran < front.size()) {
        return false;
    }
    stat = front.back().value;
    if ((stat & map.busy) == 0) {
        return true;
    }
    return WaitIdle(bus, map, base, budget, stat);
}

bool WaitIdleThenRead(TargetBus& bus, const ControllerMap& map, uint32_t base, ReadBudget& budget,
                      std::vector<BusAccess> front, size_t passBefore, uint32_t address, uint32_t& value,
                      uint32_t& stat) {
    stat = 0;
    const size_t statAt = front.size();
    const std::optional<size_t> ran = FirstStatusRead(bus, map, base, budget, front, passBefore, address);
    if (!ran || *ran <= statAt) {
        return false;
    }
    stat = front[statAt].value;
    if ((stat & map.busy) != 0) {
        // The word read behind a busy read is not the one after the wait.
        return WaitIdle(bus, map, base, budget, stat) && bus.ReadWord(address, value);
    }
    if (*ran < front.size()) {
        return false;
    }
    value = front.back().value;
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
