/*
 * Gathers bus accesses in a queue and sends them as one list at Flush. Each queued access owns a
 * slot; the handle given to the caller points at that slot, and Flush fills it from the list after
 * the run. An access that fails either ends the flush or is stepped over, with a new run starting
 * right behind it.
 */
#include "targets/bus_sequence.h"

#include <utility>

#include "targets/failure_cause.h"

namespace qz::targets {

LaterWord BusSequence::Queue(const BusAccess& access, Failure failure) {
    LaterWord::Slot& slot = slots_.emplace_back();
    queued_.push_back({access, failure, &slot});
    return LaterWord(&slot);
}

LaterWord BusSequence::Post(uint32_t address, uint32_t value, Failure failure) {
    return Queue({BusAccess::Kind::WriteWord, address, value}, failure);
}

LaterWord BusSequence::ReadLater(uint32_t address, Failure failure) {
    return Queue({BusAccess::Kind::ReadWord, address}, failure);
}

LaterWord BusSequence::ReadBlockLater(uint32_t address, uint8_t* data, uint32_t length, Failure failure) {
    return Queue({BusAccess::Kind::ReadBlock, address, 0, data, length}, failure);
}

LaterWord BusSequence::PostBlock(uint32_t address, const uint8_t* data, uint32_t length, Failure failure) {
    // The bus only reads a block write's bytes.
    return Queue({BusAccess::Kind::WriteBlock, address, 0, const_cast<uint8_t*>(data), length}, failure);
}

bool BusSequence::Flush() {
    stoppedAt_.reset();
    if (queued_.empty()) {
        return true;
    }
    // The queue is emptied before anything runs, so accesses left behind a stop are dropped and a
    // later Flush does not send them.
    const std::vector<Queued> queued = std::exchange(queued_, {});
    std::vector<BusAccess> list;
    list.reserve(queued.size());
    for (const Queued& q : queued) {
        list.push_back(q.access);
    }
    for (size_t from = 0; from < list.size();) {
        const FailureCause before = CurrentFailureCause();
        // RunAccesses counts from the start of the subspan. With five accesses and a passed-over
        // failure at index 2, the next run starts at 3, and an answer of 1 then means index 4.
        const size_t failed = from + bus_.RunAccesses(std::span(list).subspan(from));
        for (size_t i = from; i < failed && i < list.size(); ++i) {
            queued[i].slot->value = list[i].value;
            queued[i].slot->done = true;
        }
        if (failed >= list.size()) {
            break;
        }
        // The value is handed over, but done stays false, which is how a handle tells a failed
        // access from one that worked.
        queued[failed].slot->value = list[failed].value;
        if (queued[failed].failure == Failure::Stop) {
            stoppedAt_ = list[failed];
            return false;
        }
        RestoreFailureCause(before);  // a failure passed over is no cause
        from = failed + 1;
    }
    return true;
}

}  // namespace qz::targets
