/*
 * Keeps two clocks in microseconds: the host's present time, which only the two awaiting methods
 * advance, and the moment the wire falls free, which each priced request pushes later. Pricing a
 * request leaves the host's time alone, so several can be queued from the same instant.
 */
#include "sim/timing/timed_replies.h"

#include <algorithm>

namespace qz::sim::timing {

ModelledReplyTiming::ModelledReplyTiming(const LinkSpec& link, SwdSettings swd) : slots_(link), swd_(swd) {}

double ModelledReplyTiming::ReplyReadableAt(std::span<const uint8_t> request, size_t replyBytes) {
    // A packet too large for the link (none the probe accepts) crosses at once.
    const double arrivedUs = slots_.Cross(nowUs_, request.size(), LinkDirection::Out).value_or(nowUs_);
    const double wireUs = static_cast<double>(SwdCycles(request, swd_)) * 1e6 / swd_.clockHz;
    // With the wire busy until 300 us, a request that arrives at 120 and needs 50 ends at 350, not
    // 170.
    wireFreeUs_ = std::max(arrivedUs, wireFreeUs_) + wireUs;
    if (replyBytes == 0) {
        return wireFreeUs_;
    }
    return slots_.Cross(wireFreeUs_, replyBytes, LinkDirection::In).value_or(wireFreeUs_);
}

bool ModelledReplyTiming::AwaitReply(double readableAtUs, int32_t timeoutMs) {
    if (readableAtUs <= nowUs_) {
        return true;
    }
    if (timeoutMs == 0) {
        nowUs_ += kEmptyPollUs;
        return false;
    }
    if (timeoutMs > 0 && readableAtUs - nowUs_ > timeoutMs * 1000.0) {
        nowUs_ += timeoutMs * 1000.0;
        return false;
    }
    nowUs_ = readableAtUs;
    return true;
}

void ModelledReplyTiming::AwaitNothing(int32_t timeoutMs) {
    nowUs_ += timeoutMs > 0 ? timeoutMs * 1000.0 : kEmptyPollUs;
}

}  // namespace qz::sim::timing
