// USBHandler: the device manager. Holds the HID and the bulk transport, numbers their probes
// in one index space (0-9 HID, 10-19 bulk) and forwards each operation to the transport of
// the current device.
#pragma once

#include "probe/usb_transport.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace qz::probe {

inline constexpr int kBulkIndexBase = 10;
inline constexpr int kDeviceIndexCount = 20;

class USBHandler {
public:
    USBHandler();
    ~USBHandler();

    // Makes both transports afresh and scans them, bulk first; the serial texts beyond each
    // transport's count are cleared. Returns the number of probes found.
    int ScanDevices();
    // The device index `index` stands for, folded onto the transport that has probes; -1 when
    // neither transport has one. The result may name no listed probe.
    int Resolve(int index) const;
    // Opens device `index` (folded as Resolve does); 1 ok, 0 failure.
    int OpenDevice(int index);
    // The current device's transport says its last Open was refused by a present device.
    bool OpenRefused();
    void CloseDevice();
    // Closes device `index` whatever the current index is now.
    void CloseIndex(int index);
    int ReadDevice(uint8_t* buffer, size_t length, size_t& count, int timeoutMs);
    int WriteDevice(const uint8_t* buffer, size_t length);
    int GetInReportLength();
    int GetOutReportLength();
    int GetFeatureReportLength();
    bool GetDeviceIds(uint16_t& vendorId, uint16_t& productId);
    int GetReadCount();
    size_t ReadLength();

    int HidCount() const { return hid_ ? hid_->Count() : 0; }
    int BulkCount() const { return bulk_ ? bulk_->Count() : 0; }
    // True when `index` names a listed probe.
    bool IsListed(int index) const;

private:
    // The transport that holds device `index` and the slot within it; null when none does.
    UsbTransport* Holder(int index, int& slot);
    // The same for the current index.
    UsbTransport* Current(int& slot);
    // `call(transport, slot)` on the current device's transport; `none` when no transport holds it.
    template <typename Result, typename Call>
    Result OnCurrent(Result none, Call call);

    std::unique_ptr<UsbTransport> hid_;
    std::unique_ptr<UsbTransport> bulk_;
};

}  // namespace qz::probe
