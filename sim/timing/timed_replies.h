// The reply clock a timed simulator run uses (sim/usb/reply_timing.h), with the link and wire
// model the bench prices traces with: a request crosses the link in its slot at or after the
// host's present time, the probe works its requests in order on the wire, and the reply crosses
// back in the first slot after the wire is done. The host's clock moves only while it waits for
// a reply, by its read's time-out when nothing comes, and by a short poll cost for a read that
// does not wait and finds nothing (so that a client polling in a loop still sees time pass).
#pragma once

#include "sim/timing/link_slots.h"
#include "sim/timing/link_timing.h"
#include "sim/usb/reply_timing.h"

namespace qz::sim::timing {

// What a read that does not wait costs the host when it finds nothing.
inline constexpr double kEmptyPollUs = 5.0;

class ModelledReplyTiming final : public ReplyTiming {
public:
    explicit ModelledReplyTiming(const LinkSpec& link, SwdSettings swd = {});

    double ReplyReadableAt(std::span<const uint8_t> request, size_t replyBytes) override;
    bool AwaitReply(double readableAtUs, int32_t timeoutMs) override;
    void AwaitNothing(int32_t timeoutMs) override;

    double NowUs() const { return nowUs_; }

private:
    LinkSlots slots_;
    SwdSettings swd_;
    double nowUs_ = 0;
    double wireFreeUs_ = 0;
};

}  // namespace qz::sim::timing
