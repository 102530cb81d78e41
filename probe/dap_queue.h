// Requests in flight: up to the probe's packet count of requests are written before the oldest
// reply is read, and the replies are taken back in the order the requests went. Whatever goes
// through the queue is a request no later one depends on; a request whose effect a failure must
// prevent waits for Settle(). Replies still due when the queue ends are read and dropped, so no
// later command pairs with another's reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "probe/dap_exchange.h"

namespace qz::probe {

class DapQueue {
public:
    explicit DapQueue(DapExchange& exchange) : exchange_(exchange) {}
    ~DapQueue() { Drain(); }
    DapQueue(const DapQueue&) = delete;
    DapQueue& operator=(const DapQueue&) = delete;

    size_t Due() const { return due_; }
    // Whether one more request may go before the oldest reply is read.
    bool HasRoom() const { return due_ < exchange_.InFlightLimit(); }

    // Writes a request (0, or 0x400 and nothing is due for it).
    uint32_t Send(std::span<const uint8_t> request);
    // The oldest reply due (0 or 0x300). After a reply that did not come the others are not
    // waited for: the probe is gone or late, and the next request drops what arrives.
    uint32_t Receive(std::span<const uint8_t>& reply);
    // Reads and drops every reply still due.
    void Drain();

private:
    DapExchange& exchange_;
    size_t due_ = 0;
};

}  // namespace qz::probe
