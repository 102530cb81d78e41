// The HID seam of the probe library: the few hidapi calls the HID transport uses, as a
// function table. The real table wraps hidapi-hidraw; the virtual one talks to the simulator
// (sim/vusb). Semantics are hidapi's: Write takes the report id in byte 0, ReadTimeout returns
// the input report without it, 0 when no report came within the time, -1 on error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qz::probe {

struct HidHandle;

struct HidDeviceInfo {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    bool serialReadable = true;  // false when the device's serial string could not be read
    std::wstring serialNumber;
    // Report byte lengths including the report-id byte, as the transport frames them.
    uint16_t inputReportLength = 0;
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
    // The top-level collection's usage page and usage (a bootloader shows page 1, usage 0).
    uint16_t usagePage = 0;
    uint16_t usage = 0;
};

struct HidApi {
    // All HID devices present, in the system's order.
    std::vector<HidDeviceInfo> (*Enumerate)();
    HidHandle* (*OpenPath)(const char* path);
    int (*Write)(HidHandle* device, const uint8_t* data, size_t length);
    int (*ReadTimeout)(HidHandle* device, uint8_t* data, size_t length, int milliseconds);
    void (*Close)(HidHandle* device);
};

const HidApi& HidrawApi();
const HidApi& VirtualHidApi();
// The virtual table when QZDAP_VUSB is set, else hidapi-hidraw.
const HidApi& ActiveHidApi();

}  // namespace qz::probe
