// HID_Control: the HID transport. Lists probes from the product table through the HidApi
// seam, keeps one handle per probe slot and frames reads with the report-id byte in front.
#pragma once

#include "probe/usb/hid_api.h"
#include "probe/usb_transport.h"

#include <array>
#include <string>

namespace qz::probe {

struct HidProductRow {
    bool probeVendor;   // the vendor id is the probe vendor id setting
    uint16_t vendorId;  // used when probeVendor is false
    uint16_t productId;
};

// The HID product table, in test order.
inline constexpr std::array<HidProductRow, 8> kHidProductTable{{
    {true, 0, 0x068F},
    {true, 0, 0xF001},
    {true, 0, 0xF002},
    {true, 0, 0x058F},
    {false, 0xC251, 0xF001},
    {true, 0, 0x078F},
    {false, 0x0D28, 0x0204},
    {true, 0, 0xF003},
}};

// A USB serial string as 8-bit text: characters outside ASCII become '?', as libusb's ASCII
// string descriptor read does.
std::string SerialToText(const std::wstring& serial);

class HID_Control : public UsbTransport {
public:
    HID_Control(const HidApi& api, uint16_t probeVendorId);
    ~HID_Control() override;

    void HID_Init() override;
    void FreeDevicePaths() override;
    int EnumDevices() override;
    int Open(int index) override;
    void Close(int index) override;
    int Read(int index, uint8_t* buffer, size_t length, size_t& count, int timeoutMs) override;
    int Write(int index, const uint8_t* buffer, size_t length) override;
    int GetInReportLength(int index) override;
    int GetOutReportLength(int index) override;
    int GetFeatureReportLength(int index) override;
    bool GetDeviceIds(int index, uint16_t& vendorId, uint16_t& productId) override;
    int GetReadCount(int) override { return 0; }
    size_t ReadLength(int index) override { return static_cast<size_t>(GetInReportLength(index)); }
    int Count() const override { return count_; }

private:
    struct Slot {
        std::string path;
        HidHandle* handle = nullptr;
        uint16_t vendorId = 0;
        uint16_t productId = 0;
        int inLength = 0;
        int outLength = 0;
        int featureLength = 0;
    };
    Slot* SlotAt(int index);

    const HidApi& api_;
    uint16_t probeVendorId_;
    std::array<Slot, kMaxProbesPerTransport> slots_{};
    int count_ = 0;
};

}  // namespace qz::probe
