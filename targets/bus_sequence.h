// A register sequence over a TargetBus written as the chip sees it: writes are posted and reads
// taken later, each with what its failure does to the rest, and all of them go in one access
// list at the next Flush (the probe library batches the list below the bus). A read answers a
// handle whose word is there once the flush ran it.
//
//     BusSequence seq(bus);
//     seq.Post(stat, kClearAll, Failure::PassOver);
//     const LaterWord ctl = seq.ReadLater(ctlAddress);
//     if (!seq.Flush()) ...      // *ctl holds the word read
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "targets/target_bus.h"

namespace qz::targets {

// What a failed access does to the accesses queued behind it.
enum class Failure : uint8_t {
    Stop,      // nothing behind it goes; the flush answers false
    PassOver,  // the rest still goes, as the next call after one whose result nothing looked at
};

// An access of a BusSequence, answered once a flush ran it.
class LaterWord {
public:
    LaterWord() = default;
    // True once the access ran and worked.
    bool Done() const { return slot_ != nullptr && slot_->done; }
    // A read's word as the bus left it (also after a failed read); 0 when it did not run.
    uint32_t operator*() const { return slot_ != nullptr ? slot_->value : 0; }

private:
    friend class BusSequence;
    struct Slot {
        uint32_t value = 0;
        bool done = false;
    };
    explicit LaterWord(const Slot* slot) : slot_(slot) {}
    const Slot* slot_ = nullptr;
};

class BusSequence {
public:
    // What is still queued when the sequence ends never goes: a sequence flushes where its
    // accesses are due (a step given up before then sends nothing).
    explicit BusSequence(TargetBus& bus) : bus_(bus) {}
    BusSequence(const BusSequence&) = delete;
    BusSequence& operator=(const BusSequence&) = delete;

    LaterWord Post(uint32_t address, uint32_t value, Failure failure = Failure::Stop);
    LaterWord ReadLater(uint32_t address, Failure failure = Failure::Stop);
    // `length` bytes into `data`, which must outlive the flush.
    LaterWord ReadBlockLater(uint32_t address, uint8_t* data, uint32_t length,
                             Failure failure = Failure::Stop);
    // `length` bytes from `data`, which must outlive the flush.
    LaterWord PostBlock(uint32_t address, const uint8_t* data, uint32_t length,
                        Failure failure = Failure::Stop);
    // An access made up elsewhere (a watchdog feed).
    LaterWord Queue(const BusAccess& access, Failure failure = Failure::Stop);

    // Runs what is queued, in order, in one list (a fresh list after each failure passed over).
    // False when an access with Failure::Stop failed: the accesses behind it did not go.
    bool Flush();
    // The access the last flush stopped at, its `result` holding the probe's word; nothing when
    // that flush did not stop.
    const std::optional<BusAccess>& StoppedAt() const { return stoppedAt_; }
    bool Empty() const { return queued_.empty(); }
    TargetBus& Bus() { return bus_; }

private:
    struct Queued {
        BusAccess access;
        Failure failure;
        LaterWord::Slot* slot;
    };

    TargetBus& bus_;
    std::vector<Queued> queued_;
    std::deque<LaterWord::Slot> slots_;  // a deque: the handles keep pointing at their slot
    std::optional<BusAccess> stoppedAt_;
};

}  // namespace qz::targets
