// The one request/reply exchange every CMSIS-DAP command rests on. The transport framing (HID
// report id and zero padding, exact bulk lengths) lives behind this interface: requests start
// with the command byte, replies with its echo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

namespace qz::probe {

class DapExchange {
public:
    virtual ~DapExchange() = default;

    // Output length as the framing counts it: the HID output report including its report-id
    // byte (65 with 64-byte reports), 509 on bulk. A request holds at most this less one byte.
    virtual size_t OutputLength() const = 0;
    virtual bool IsBulk() const = 0;

    // Writes the request and waits for its reply: 0, 0x300 (no reply) or 0x400 (write failed).
    // On success `reply` views the bytes received from the echo byte on; it stays valid until
    // the next exchange.
    virtual uint32_t Exchange(std::span<const uint8_t> request, std::span<const uint8_t>& reply) = 0;

    // Requests the probe takes before it answers the first (its DAP_Info packet count); 1 where
    // the exchange keeps no request in flight.
    virtual size_t InFlightLimit() const { return 1; }
    // The exchange split in two, for requests in flight (DapQueue): Send writes a request
    // (0 or 0x400); Receive waits for the oldest reply due (0 or 0x300), `reply` valid until the
    // next Receive or Exchange. This default runs the whole exchange at Send and hands its reply
    // out at Receive.
    virtual uint32_t Send(std::span<const uint8_t> request) {
        std::span<const uint8_t> reply;
        const uint32_t w = Exchange(request, reply);
        if (w == kSendFailed) {
            return w;
        }
        held_.push_back({w, std::vector<uint8_t>(reply.begin(), reply.end())});
        return 0;
    }
    virtual uint32_t Receive(std::span<const uint8_t>& reply) {
        if (held_.empty()) {
            return kNothingDue;
        }
        const uint32_t w = held_.front().word;
        current_ = std::move(held_.front().reply);
        held_.pop_front();
        if (w != 0) {
            held_.clear();  // as behind a reply that did not come: none of the others is due
        }
        reply = current_;
        return w;
    }

    size_t MaxRequestBytes() const { return OutputLength() - 1; }
    // Replies are never longer than a request packet (CMSIS-DAP uses one packet size).
    size_t MaxReplyBytes() const { return OutputLength() - 1; }

    // What a block transfer may fill: the request bytes the transport writes in one packet and
    // the reply bytes it reads in one, within the packet size the probe reported.
    virtual size_t BlockRequestBytes() const { return MaxRequestBytes(); }
    virtual size_t BlockReplyBytes() const { return MaxReplyBytes(); }

private:
    static constexpr uint32_t kNothingDue = 0x300;  // as a reply that did not come
    static constexpr uint32_t kSendFailed = 0x400;
    struct Held {
        uint32_t word;
        std::vector<uint8_t> reply;
    };
    std::deque<Held> held_;
    std::vector<uint8_t> current_;
};

}  // namespace qz::probe
