// The probe's vendor commands on the wire: the command ids, the 64-byte request layout and the
// reply layout. Encoding and decoding only; vendor_commands.h sends them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace qz::probe {

inline constexpr uint8_t PROBE_CMD_BEGIN_FILE_UPDATE = 0xD1;
inline constexpr uint8_t PROBE_CMD_ERASE_STORAGE = 0xD3;
inline constexpr uint8_t PROBE_CMD_WRITE_STORAGE = 0xD5;
inline constexpr uint8_t PROBE_CMD_READ_MEMORY = 0xD6;
inline constexpr uint8_t PROBE_CMD_RESET = 0xD7;
inline constexpr uint8_t PROBE_CMD_SET_DOWNLOAD_LIMIT = 0xD8;
inline constexpr uint8_t PROBE_CMD_SET_KEY = 0xD9;
inline constexpr uint8_t PROBE_CMD_SET_UPGRADE_MODE = 0xDA;
inline constexpr uint8_t PROBE_CMD_GET_STATE = 0xDB;
inline constexpr uint8_t PROBE_CMD_GET_FIRMWARE_VERSION = 0xE6;
inline constexpr uint8_t PROBE_CMD_GET_UID = 0xE8;

// Request: command id, u32 address or value, u16 length, data (little-endian fields).
inline constexpr size_t kProbeVendorPacketSize = 64;
inline constexpr size_t kProbeVendorAddressAt = 1;
inline constexpr size_t kProbeVendorLengthAt = 5;
inline constexpr size_t kProbeVendorDataAt = 7;

// What one request may carry or ask for: the storage write's data stays within the 64-byte
// request in whole words, the memory read's data within a 64-byte reply behind echo and status.
inline constexpr size_t kProbeStorageWriteMax = 56;
inline constexpr size_t kProbeMemoryReadMax = 62;

// Reply: echo of the command id, status (0 success), then the command's data.
inline constexpr size_t kProbeReplyEchoAt = 0;
inline constexpr size_t kProbeReplyStatusAt = 1;
inline constexpr size_t kProbeReplyDataAt = 2;

using ProbeVendorBytes = std::array<uint8_t, kProbeVendorPacketSize>;

struct ProbeVendorPacket {
    uint8_t command = 0;
    uint32_t address = 0;  // address or value; 0 where the command has none
    uint16_t length = 0;   // 0 where the command has none

    // The request of a command without data: every byte but the fields is 0.
    ProbeVendorBytes Encode() const;
};

// The storage write: the request starts as all 0xFF, the length field is the data length
// rounded up to whole words, and only the given bytes are copied (the rest of the last word
// stays 0xFF). Nothing when the data exceeds kProbeStorageWriteMax.
std::optional<ProbeVendorBytes> EncodeStorageWrite(uint32_t address, std::span<const uint8_t> data);

// Rounds a data length up to a multiple of 4 (1..4 give 4, 56 gives 56).
uint16_t StorageWriteLengthField(size_t length);

struct ProbeVendorReply {
    uint8_t echo = 0;
    uint8_t status = 0;
    std::span<const uint8_t> data;  // the received bytes after echo and status
};

// Splits a reply as received (`received` bytes from the echo on); missing bytes read as 0.
ProbeVendorReply DecodeProbeVendorReply(std::span<const uint8_t> received);

}  // namespace qz::probe
