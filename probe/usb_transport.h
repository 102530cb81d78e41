// What both USB transports offer (HID_Control over HID reports, LibUSB_Trans over bulk
// endpoints). `index` is the probe slot 0-9 within the transport.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::probe {

inline constexpr int kMaxProbesPerTransport = 10;
inline constexpr int kSerialTextSize = 1024;

// A read waits as long as its caller asks (a drain read does not wait); a bulk write at most 5 s.
inline constexpr unsigned kBulkTimeoutMs = 5000;
inline constexpr int kNoWait = 0;

class UsbTransport {
public:
    virtual ~UsbTransport() = default;
    virtual void HID_Init() = 0;
    virtual void FreeDevicePaths() = 0;
    // Lists this transport's probes into the serial table; the count (0-10) or a negative code.
    virtual int EnumDevices() = 0;
    virtual int Open(int index) = 0;
    // True when the last Open reached the device but it refused to serve this process (its
    // interface is claimed elsewhere): the device is there, opening it again cannot help.
    virtual bool OpenRefused() const { return false; }
    virtual void Close(int index) = 0;
    // One read of at most `length` bytes into `buffer`; `count` receives the bytes read (0 when
    // nothing came). `timeoutMs` is the transport's own wait unless kNoWait. 1 ok, 0 failure.
    virtual int Read(int index, uint8_t* buffer, size_t length, size_t& count, int timeoutMs) = 0;
    // Writes `length` bytes (a whole HID report, or exactly a bulk request). 1 ok, 0 failure.
    virtual int Write(int index, const uint8_t* buffer, size_t length) = 0;
    virtual int GetInReportLength(int index) = 0;
    virtual int GetOutReportLength(int index) = 0;
    virtual int GetFeatureReportLength(int index) = 0;
    // The probe's USB product id; false when it cannot be read.
    virtual bool GetDeviceIds(int index, uint16_t& vendorId, uint16_t& productId) = 0;
    virtual int GetReadCount(int index) = 0;
    // Bytes a single read asks for: the HID input report, the whole 512-byte bulk packet.
    virtual size_t ReadLength(int index) = 0;
    virtual int Count() const = 0;
};

}  // namespace qz::probe
