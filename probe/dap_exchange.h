// The one request/reply exchange every CMSIS-DAP command rests on. The transport framing (HID
// report id and zero padding, exact bulk lengths) lives behind this interface: requests start
// with the command byte, replies with its echo.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

    size_t MaxRequestBytes() const { return OutputLength() - 1; }
    // Replies are never longer than a request packet (CMSIS-DAP uses one packet size).
    size_t MaxReplyBytes() const { return OutputLength() - 1; }

    // What a block transfer may fill: the request bytes the transport writes in one packet and
    // the reply bytes it reads in one, within the packet size the probe reported.
    virtual size_t BlockRequestBytes() const { return MaxRequestBytes(); }
    virtual size_t BlockReplyBytes() const { return MaxReplyBytes(); }
};

}  // namespace qz::probe
