/*
 * Turns command fields into 64-byte requests and splits received bytes into echo, status and data.
 * Both encoders place address and length through the same little-endian helpers, at the header's
 * offsets. No state is kept, and a decoded reply's data points into the caller's buffer, which
 * must outlive it.
 */
#include "probe/vendor/vendor_packet.h"

#include <algorithm>

namespace qz::probe {
namespace {

void PutLe32(ProbeVendorBytes& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLe16(ProbeVendorBytes& bytes, size_t at, uint16_t value) {
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

ProbeVendorBytes ProbeVendorPacket::Encode() const {
    ProbeVendorBytes bytes{};
    bytes[0] = command;
    PutLe32(bytes, kProbeVendorAddressAt, address);
    PutLe16(bytes, kProbeVendorLengthAt, length);
    return bytes;
}

uint16_t StorageWriteLengthField(size_t length) {
    // Adding 3 and clearing the two low bits rounds up: 6 gives 9, then 8.
    return static_cast<uint16_t>((length + 3) & ~size_t{3});
}

std::optional<ProbeVendorBytes> EncodeStorageWrite(uint32_t address, std::span<const uint8_t> data) {
    // The largest write ends after 7 + 56 = 63 bytes; 57 would round to 60 and overrun the packet.
    if (data.size() > kProbeStorageWriteMax)
        return std::nullopt;
    ProbeVendorBytes bytes;
    bytes.fill(0xFF);
    bytes[0] = PROBE_CMD_WRITE_STORAGE;
    PutLe32(bytes, kProbeVendorAddressAt, address);
    PutLe16(bytes, kProbeVendorLengthAt, StorageWriteLengthField(data.size()));
    std::copy(data.begin(), data.end(), bytes.begin() + kProbeVendorDataAt);
    return bytes;
}

ProbeVendorReply DecodeProbeVendorReply(std::span<const uint8_t> received) {
    ProbeVendorReply reply;
    if (received.size() > kProbeReplyEchoAt)
        reply.echo = received[kProbeReplyEchoAt];
    if (received.size() > kProbeReplyStatusAt)
        reply.status = received[kProbeReplyStatusAt];
    if (received.size() > kProbeReplyDataAt)
        reply.data = received.subspan(kProbeReplyDataAt);
    return reply;
}

}  // namespace qz::probe
