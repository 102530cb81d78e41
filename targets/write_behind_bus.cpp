/*
 * Collects posted accesses in posted_ and sends them, in order, ahead of the next access. Word
 * accesses and block reads join the posted ones in one list through RunBehindPosted; the others
 * flush first and then call the wrapped bus directly. Whatever is posted goes through Send, which
 * runs the list as one BusSequence, copies the values back and keeps failedPost_ up to date for
 * the latest send.
 */
#include "targets/write_behind_bus.h"

#include <algorithm>
#include <utility>

#include "targets/bus_sequence.h"
#include "targets/failure_cause.h"

#include "targets/modify_word.h"

namespace qz::targets {

void WriteBehindBus::Post(uint32_t address, uint32_t value) {
    posted_.push_back({BusAccess::Kind::WriteWord, address, value});
}

void WriteBehindBus::PostRead(uint32_t address) {
    posted_.push_back({BusAccess::Kind::ReadWord, address});
}

bool WriteBehindBus::PostModify(uint32_t address, uint32_t clearMask, uint32_t setMask) {
    uint32_t value = 0;
    // The read takes the earlier posts with it, so on success the value already reflects them.
    if (!ReadWord(address, value)) {
        return false;
    }
    Post(address, ModifiedWord(value, clearMask, setMask));
    return true;
}

bool WriteBehindBus::Send(std::span<BusAccess> list, size_t sending) {
    failedPost_.reset();
    const size_t posted = list.size() - sending;
    BusSequence seq(bus_);
    std::vector<LaterWord> done;
    done.reserve(list.size());
    for (size_t i = 0; i < list.size(); ++i) {
        // The last access is queued as Stop even under PassOver, so that seq.Flush() reports its
        // outcome.
        const bool passOver = onFailure_ == OnFailure::PassOver && i + 1 < list.size();
        done.push_back(seq.Queue(list[i], passOver ? Failure::PassOver : Failure::Stop));
    }
    const bool ok = seq.Flush();
    for (size_t i = 0; i < list.size(); ++i) {
        list[i].value = *done[i];
    }
    if (!ok && onFailure_ == OnFailure::Stop) {
        // Under Stop the first word not done marks the access that failed. With two posts and one
        // sending access, posted is 2: index 1 is a failed post, index 2 the sending access's own
        // failure, which leaves failedPost_ empty.
        const auto failed =
            size_t(std::find_if(done.begin(), done.end(), [](const LaterWord& w) { return !w.Done(); }) -
                   done.begin());
        if (failed < posted) {
            failedPost_ = failed;
        }
    }
    return ok;
}

bool WriteBehindBus::Flush() {
    if (posted_.empty()) {
        failedPost_.reset();
        return true;
    }
    // posted_ is emptied before the send, so a failed list is not sent again.
    std::vector<BusAccess> list = std::exchange(posted_, {});
    if (onFailure_ == OnFailure::PassOver) {
        const PassedOverFailures passedOver;
        // The result is dropped on purpose: under PassOver even a failed last post must not stop
        // the caller.
        Send(list, 0);
        return true;
    }
    return Send(list, 0);
}

bool WriteBehindBus::RunBehindPosted(BusAccess access, uint32_t* readValue) {
    posted_.push_back(access);
    std::vector<BusAccess> list = std::exchange(posted_, {});
    const bool ok = Send(list, 1);
    // The access was pushed last, so its value is at the back. It is copied out even when Send
    // failed: check the result before using it.
    if (readValue != nullptr) {
        *readValue = list.back().value;
    }
    return ok;
}

BusResult WriteBehindBus::ReadWord(uint32_t address, uint32_t& value) {
    return RunBehindPosted({BusAccess::Kind::ReadWord, address}, &value);
}

BusResult WriteBehindBus::WriteWord(uint32_t address, uint32_t value) {
    return RunBehindPosted({BusAccess::Kind::WriteWord, address, value});
}

BusResult WriteBehindBus::ReadBlock(uint32_t address, uint8_t* data, uint32_t length) {
    return RunBehindPosted({BusAccess::Kind::ReadBlock, address, 0, data, length});
}

BusResult WriteBehindBus::ReadHalfWord(uint32_t address, uint16_t& value) {
    if (!Flush()) {
        return false;
    }
    return bus_.ReadHalfWord(address, value);
}

BusResult WriteBehindBus::WriteHalfWord(uint32_t address, uint16_t value) {
    if (!Flush()) {
        return false;
    }
    return bus_.WriteHalfWord(address, value);
}

BusResult WriteBehindBus::WriteBlock(uint32_t address, const uint8_t* data, uint32_t length) {
    if (!Flush()) {
        return false;
    }
    return bus_.WriteBlock(address, data, length);
}

BusResult WriteBehindBus::WriteByte(uint32_t address, uint8_t value) {
    if (!Flush()) {
        return false;
    }
    return bus_.WriteByte(address, value);
}

BusResult WriteBehindBus::WriteCode(uint32_t address, const uint8_t* data, uint32_t length) {
    if (!Flush()) {
        return false;
    }
    return bus_.WriteCode(address, data, length);
}

size_t WriteBehindBus::RunAccesses(std::span<BusAccess> accesses) {
    // On a Stop bus a failed post gives 0, and none of these accesses is started.
    return Flush() ? bus_.RunAccesses(accesses) : 0;
}

}  // namespace qz::targets
