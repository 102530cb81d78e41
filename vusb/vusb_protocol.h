// Wire protocol of the virtual USB bus, shared by the probe library's client backend and the
// simulator's server. One SOCK_SEQPACKET connection per process; each request message gets
// exactly one reply message. A message is a fixed header followed by a payload; all numbers
// are little-endian. The operations mirror the leaf calls of hidapi and libusb.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qz::vusb {

// Environment variable that names the simulator's socket; when set, the probe library uses
// the virtual bus instead of hidapi and libusb.
inline constexpr const char* kSocketEnv = "QZDAP_VUSB";

inline constexpr size_t kHeaderSize = 24;
inline constexpr size_t kMaxMessage = 64 * 1024;
inline constexpr size_t kMaxPayload = kMaxMessage - kHeaderSize;
inline constexpr size_t kMaxSerialLength = 126;  // a USB string descriptor holds at most 126 UTF-16 units

enum class Op : uint8_t {
    UsbInit = 1,      // libusb_init: status Ok, or Error with arg0 = the libusb code
    ListDevices = 2,  // transport; reply payload: device records (EncodeDevice)
    Open = 3,         // id = device id; reply arg0 = handle
    Close = 4,        // id = handle
    Claim = 5,        // id = handle, arg0 = interface number
    HidWrite = 6,     // id = handle, payload = report (byte 0 report id); reply arg0 = bytes written
    HidRead = 7,      // id = handle, arg0 = length asked, arg1 = time-out in ms (int32, -1 blocking)
    BulkOut = 8,      // id = handle, arg0 = endpoint, arg1 = time-out, payload = data; reply arg0 = sent
    BulkIn = 9,       // id = handle, arg0 = endpoint, arg1 = time-out, arg2 = length asked
    StringDescriptor = 10,  // id = handle, arg0 = descriptor index, arg1 = length asked
    DeviceDescriptor = 11   // id = device id; reply arg0 = vendor id, arg1 = product id
};

enum class Transport : uint8_t { Hid = 0, Bulk = 1 };

// Outcome of an operation. Reads use Nothing (no data yet, at once) and Timeout (no data
// within the time asked); the simulator answers both at once.
enum class Status : uint8_t {
    Ok = 0,
    Nothing = 1,
    Timeout = 2,
    Error = 3,
    Overflow = 4,
    NoDevice = 5,
    Busy = 6,
    Pipe = 7,
    NotFound = 8,
    InvalidParam = 9,
    Access = 10,
};

struct Header {
    Op op = Op::UsbInit;
    Status status = Status::Ok;
    Transport transport = Transport::Hid;
    uint32_t id = 0;
    uint32_t arg0 = 0;
    uint32_t arg1 = 0;
    uint32_t arg2 = 0;
};

struct Message {
    Header header;
    std::vector<uint8_t> payload;
};

// One device as the bus lists it.
struct DeviceRecord {
    uint32_t id = 0;  // unique for the bus's lifetime; a device that comes back gets a new one
    Transport transport = Transport::Hid;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint8_t serialIndex = 0;  // string descriptor index of the serial; 0 = none
    bool serialReadable = true;
    uint16_t inReportLength = 0;  // HID: report byte lengths including the report-id byte
    uint16_t outReportLength = 0;
    uint16_t featureReportLength = 0;
    uint16_t usagePage = 0;  // HID: the top-level collection's usage page and usage
    uint16_t usage = 0;
    std::string serial;  // ASCII
};

inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline uint16_t GetU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Encodes a message into `out`, whose storage is reused (a sender of many messages keeps one).
inline void EncodeMessageInto(const Header& header, std::span<const uint8_t> payload,
                              std::vector<uint8_t>& out) {
    out.clear();
    out.reserve(kHeaderSize + payload.size());
    out.push_back(static_cast<uint8_t>(header.op));
    out.push_back(static_cast<uint8_t>(header.status));
    out.push_back(static_cast<uint8_t>(header.transport));
    out.push_back(0);
    PutU32(out, header.id);
    PutU32(out, header.arg0);
    PutU32(out, header.arg1);
    PutU32(out, header.arg2);
    PutU32(out, static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

inline std::vector<uint8_t> EncodeMessage(const Message& message) {
    std::vector<uint8_t> out;
    EncodeMessageInto(message.header, message.payload, out);
    return out;
}

// Decodes one received message into `m`, whose payload storage is reused; false when it is
// malformed (short, or the payload length disagrees with what was received).
inline bool DecodeMessageInto(std::span<const uint8_t> bytes, Message& m) {
    if (bytes.size() < kHeaderSize)
        return false;
    const uint8_t* p = bytes.data();
    const uint32_t payloadLength = GetU32(p + 20);
    if (payloadLength != bytes.size() - kHeaderSize)
        return false;
    m.header.op = static_cast<Op>(p[0]);
    m.header.status = static_cast<Status>(p[1]);
    m.header.transport = static_cast<Transport>(p[2]);
    m.header.id = GetU32(p + 4);
    m.header.arg0 = GetU32(p + 8);
    m.header.arg1 = GetU32(p + 12);
    m.header.arg2 = GetU32(p + 16);
    m.payload.assign(bytes.begin() + kHeaderSize, bytes.end());
    return true;
}

// Decodes one received message; nullopt when it is malformed.
inline std::optional<Message> DecodeMessage(std::span<const uint8_t> bytes) {
    Message m;
    if (!DecodeMessageInto(bytes, m))
        return std::nullopt;
    return m;
}

// A device record's bytes before its serial.
inline constexpr size_t kDeviceRecordFixedBytes = 22;

inline void EncodeDevice(std::vector<uint8_t>& out, const DeviceRecord& d) {
    PutU32(out, d.id);
    out.push_back(static_cast<uint8_t>(d.transport));
    PutU16(out, d.vendorId);
    PutU16(out, d.productId);
    out.push_back(d.serialIndex);
    out.push_back(d.serialReadable ? 1 : 0);
    PutU16(out, d.inReportLength);
    PutU16(out, d.outReportLength);
    PutU16(out, d.featureReportLength);
    PutU16(out, d.usagePage);
    PutU16(out, d.usage);
    const size_t n = d.serial.size() < kMaxSerialLength ? d.serial.size() : kMaxSerialLength;
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), d.serial.begin(), d.serial.begin() + static_cast<std::ptrdiff_t>(n));
}

// Decodes the device records of a ListDevices reply; nullopt when a record is cut short.
inline std::optional<std::vector<DeviceRecord>> DecodeDevices(std::span<const uint8_t> bytes) {
    constexpr size_t kFixed = kDeviceRecordFixedBytes;
    std::vector<DeviceRecord> devices;
    size_t pos = 0;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < kFixed)
            return std::nullopt;
        const uint8_t* p = bytes.data() + pos;
        DeviceRecord d;
        d.id = GetU32(p);
        d.transport = static_cast<Transport>(p[4]);
        d.vendorId = GetU16(p + 5);
        d.productId = GetU16(p + 7);
        d.serialIndex = p[9];
        d.serialReadable = p[10] != 0;
        d.inReportLength = GetU16(p + 11);
        d.outReportLength = GetU16(p + 13);
        d.featureReportLength = GetU16(p + 15);
        d.usagePage = GetU16(p + 17);
        d.usage = GetU16(p + 19);
        const size_t n = p[21];
        if (bytes.size() - pos - kFixed < n)
            return std::nullopt;
        d.serial.assign(reinterpret_cast<const char*>(p + kFixed), n);
        devices.push_back(std::move(d));
        pos += kFixed + n;
    }
    return devices;
}

}  // namespace qz::vusb
