/*
 * Searches the HID bus for bootloaders and exchanges single reports with one of them. The handle
 * from HidOpenPath travels as void*, which keeps the probe library's type out of the callers, and
 * ends at HidClose. A null handle from a failed open makes reads and writes return false, and
 * closing it does nothing.
 */
#include "gui/maintenance/iap_device.h"

#include <cstring>

#include "probe/usb/hid_api.h"
#include "targets/target_globals.h"

namespace qz::maintenance {

namespace {

constexpr uint16_t kBootloaderUsagePage = 1;
constexpr uint16_t kBootloaderUsage = 0;
constexpr int32_t kMostMatches = 128;

probe::HidHandle* AsHid(void* handle) {
    return static_cast<probe::HidHandle*>(handle);
}

}  // namespace

int32_t FindHidDevices(IapSearchResult& result, uint16_t productId, uint16_t vendorId) {
    result = IapSearchResult{};
    for (const probe::HidDeviceInfo& info : probe::ActiveHidApi().Enumerate()) {
        if (info.usagePage != kBootloaderUsagePage || info.usage != kBootloaderUsage ||
            info.vendorId != vendorId || info.productId != productId)
            continue;
        // The count runs on when the array is full: twelve matches give a count of 12 with ten
        // entries, so an index into devices must also stay below its size.
        if (result.count < int32_t(result.devices.size())) {
            result.devices[size_t(result.count)] = IapDeviceFound{
                info.path, info.inputReportLength, info.outputReportLength, info.featureReportLength};
        }
        if (++result.count >= kMostMatches)
            break;
    }
    return result.count;
}

void* HidOpenPath(const std::string& path) {
    probe::HidHandle* handle = probe::ActiveHidApi().OpenPath(path.c_str());
    if (handle == nullptr)
        ShowMessageText("Open failed!");
    return handle;
}

bool HidWriteReport(void* handle, const uint8_t* buffer, int32_t length) {
    if (handle == nullptr || buffer == nullptr || length <= 0)
        return false;
    // A short write counts as a failure, just as an error does.
    return probe::ActiveHidApi().Write(AsHid(handle), buffer, size_t(length)) == length;
}

bool HidReadReport(void* handle, uint8_t* buffer, int32_t length) {
    if (handle == nullptr || buffer == nullptr || length <= 0)
        return false;
    // A report shorter than the buffer thus ends in zeros, not in bytes of an earlier reply.
    std::memset(buffer, 0, size_t(length));
    // One report, or nothing within the bound: an old reply is never taken for a new one.
    return probe::ActiveHidApi().ReadTimeout(AsHid(handle), buffer, size_t(length), kIapReadTimeoutMs) > 0;
}

void HidClose(void* handle) {
    if (handle != nullptr)
        probe::ActiveHidApi().Close(AsHid(handle));
}

}  // namespace qz::maintenance
