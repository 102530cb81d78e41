/*
 * Counts the replies still owed by the exchange: a send that succeeds adds one, a receive takes
 * one off, and a failed receive writes off the rest, which also ends `Drain`.
 */
#include "probe/dap_queue.h"

#include "probe/result_words.h"

namespace qz::probe {

uint32_t DapQueue::Send(std::span<const uint8_t> request) {
    const uint32_t w = exchange_.Send(request);
    if (w == kResultOk) {
        ++due_;
    }
    return w;
}

uint32_t DapQueue::Receive(std::span<const uint8_t>& reply) {
    if (due_ == 0) {
        return kResultNoReply;
    }
    const uint32_t w = exchange_.Receive(reply);
    due_ = w == kResultOk ? due_ - 1 : 0;
    return w;
}

void DapQueue::Drain() {
    std::span<const uint8_t> reply;
    while (due_ > 0 && Receive(reply) == kResultOk) {
    }
}

}  // namespace qz::probe
