// LibUSB_Trans: the bulk transport. Lists probes through the UsbApi seam and keeps one open,
// claimed handle at a time; requests go to endpoint 0x01, replies come from 0x82.
#pragma once

#include "probe/usb/usb_api.h"
#include "probe/usb_transport.h"

#include <array>

namespace qz::probe {

inline constexpr uint8_t kBulkOutEndpoint = 0x01;
inline constexpr uint8_t kBulkInEndpoint = 0x82;
// Framing lengths of a bulk probe, and the endpoint's packet, which every IN read asks for.
inline constexpr int kBulkFramingLength = 509;
inline constexpr int kBulkFeatureLength = 512;
inline constexpr size_t kBulkPacketSize = 512;
inline constexpr std::array<uint16_t, 4> kBulkProductIds{0x0497, 0x0797, 0x0697, 0x0698};

class LibUSB_Trans : public UsbTransport {
public:
    LibUSB_Trans(const UsbApi& api, uint16_t probeVendorId);
    ~LibUSB_Trans() override;

    void HID_Init() override;
    void FreeDevicePaths() override {}
    int EnumDevices() override;
    int Open(int index) override;
    bool OpenRefused() const override { return claimRefused_; }
    void Close(int index) override;
    int Read(int index, uint8_t* buffer, size_t length, size_t& count, int timeoutMs) override;
    int Write(int index, const uint8_t* buffer, size_t length) override;
    int GetInReportLength(int) override { return kBulkFramingLength; }
    int GetOutReportLength(int) override { return kBulkFramingLength; }
    int GetFeatureReportLength(int) override { return kBulkFeatureLength; }
    bool GetDeviceIds(int index, uint16_t& vendorId, uint16_t& productId) override;
    int GetReadCount(int) override { return lastReadCount_; }
    size_t ReadLength(int) override { return kBulkPacketSize; }
    int Count() const override { return count_; }

private:
    const UsbApi& api_;
    uint16_t probeVendorId_;
    UsbContext* context_ = nullptr;
    bool initialised_ = false;
    UsbDevice** list_ = nullptr;
    std::array<UsbDevice*, kMaxProbesPerTransport> devices_{};
    UsbDeviceHandle* handle_ = nullptr;
    bool claimRefused_ = false;
    int count_ = 0;
    int lastReadCount_ = 0;
};

}  // namespace qz::probe
