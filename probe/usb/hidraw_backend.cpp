// HidApi over hidapi-hidraw.
#include <hidapi/hidapi.h>

#include "probe/usb/hid_api.h"
#include "probe/usb/hid_report_descriptor.h"

namespace qz::probe {

namespace {

// A probe with 64-byte reports, when the descriptor cannot be read.
constexpr uint16_t kDefaultReportLength = 65;

std::vector<HidDeviceInfo> Enumerate() {
    std::vector<HidDeviceInfo> devices;
    // A failed start looks to the caller like a system with no HID devices.
    if (hid_init() != 0)
        return devices;
    // Zero for vendor and product matches every device, so choosing the probes is left to the
    // caller.
    hid_device_info* list = hid_enumerate(0, 0);
    for (hid_device_info* d = list; d != nullptr; d = d->next) {
        HidDeviceInfo info;
        info.path = d->path ? d->path : "";
        info.vendorId = d->vendor_id;
        info.productId = d->product_id;
        info.serialReadable = d->serial_number != nullptr;
        if (d->serial_number)
            info.serialNumber = d->serial_number;
        const auto lengths = ReadHidrawReportLengths(info.path);
        // A length of 0 (no such report) or 1 (only the id byte) is of no use for framing and
        // falls back to 65. The feature length below has no such fallback: 0 stands for none or
        // unknown.
        info.inputReportLength = lengths && lengths->input > 1 ? lengths->input : kDefaultReportLength;
        info.outputReportLength = lengths && lengths->output > 1 ? lengths->output : kDefaultReportLength;
        info.featureReportLength = lengths ? lengths->feature : 0;
        info.usagePage = d->usage_page;
        info.usage = d->usage;
        devices.push_back(std::move(info));
    }
    // Path and serial were copied into the strings of each HidDeviceInfo, so the list can be freed
    // before returning.
    hid_free_enumeration(list);
    return devices;
}

// HidHandle is just an opaque name for hid_device; a null from a failed open passes through as
// null.
HidHandle* OpenPath(const char* path) {
    return reinterpret_cast<HidHandle*>(hid_open_path(path));
}

int Write(HidHandle* device, const uint8_t* data, size_t length) {
    return hid_write(reinterpret_cast<hid_device*>(device), data, length);
}

int ReadTimeout(HidHandle* device, uint8_t* data, size_t length, int milliseconds) {
    return hid_read_timeout(reinterpret_cast<hid_device*>(device), data, length, milliseconds);
}

void Close(HidHandle* device) {
    hid_close(reinterpret_cast<hid_device*>(device));
}

// Filled by position, so the order must follow the fields of HidApi.
constexpr HidApi kHidraw{&Enumerate, &OpenPath, &Write, &ReadTimeout, &Close};

}  // namespace

const HidApi& HidrawApi() {
    return kHidraw;
}

}  // namespace qz::probe
