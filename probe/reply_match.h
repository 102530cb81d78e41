// Which reply answers which request. A CMSIS-DAP reply echoes its command byte, and the transfer
// commands also count the transfers they ran: a reply that echoes another command, counts more
// transfers than were asked for, or acknowledges all of them as done with another count, belongs
// to another request (a late reply the host already gave up on).
#pragma once

#include <cstdint>
#include <span>

namespace qz::probe {

struct ExpectedReply {
    uint8_t command = 0;
    bool counted = false;    // DAP_Transfer or DAP_TransferBlock: the count below is checked
    uint16_t transfers = 0;  // the transfer count the request asked for
    // True when `reply` (from its echo byte on) can be this request's reply.
    bool Matches(std::span<const uint8_t> reply) const;
};

// What the reply to `request` (from its command byte on) must look like.
ExpectedReply ExpectedReplyOf(std::span<const uint8_t> request);

}  // namespace qz::probe
