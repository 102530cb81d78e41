// The clock of a timed probe. By default the simulator answers every request at once, so a host
// that polls without waiting always finds its reply and never keeps more than one request
// outstanding. A probe given a ReplyTiming instead makes each reply readable only at the moment
// the model says it reaches the host, on a clock that moves only as the host waits (no wall-clock
// sleeps): a client then keeps the queue it would keep on a real probe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qz::sim {

class ReplyTiming {
public:
    virtual ~ReplyTiming() = default;

    // The probe takes `request` (DAP bytes) now; returns when its reply of `replyBytes` reaches
    // the host (with no reply, when the probe is done with it), in microseconds.
    virtual double ReplyReadableAt(std::span<const uint8_t> request, size_t replyBytes) = 0;
    // A read of a reply readable at `readableAtUs`, waiting at most `timeoutMs` (-1: for ever,
    // 0: not at all). True when the reply is there by the read's end; the clock moves by the
    // time the read waited.
    virtual bool AwaitReply(double readableAtUs, int32_t timeoutMs) = 0;
    // A read with no reply on its way: the clock moves by the time the read waited.
    virtual void AwaitNothing(int32_t timeoutMs) = 0;
};

}  // namespace qz::sim
