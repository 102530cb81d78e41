// The probe's bootloader as a HID device: found by vendor id, product id and its top-level
// collection (usage page 1, usage 0), opened by path, and spoken to in whole reports. Goes through
// the probe library's HID table (hidapi-hidraw, or the simulator's virtual bus when QZDAP_VUSB is
// set) linked into the program itself.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace qz::maintenance {

struct IapDeviceFound {
    std::string path;
    uint16_t inputReportLength = 0;  // report-id byte included
    uint16_t outputReportLength = 0;
    uint16_t featureReportLength = 0;
};

// The first ten matching devices are recorded; counting stops at 128.
struct IapSearchResult {
    int32_t count = 0;
    std::array<IapDeviceFound, 10> devices{};
};

int32_t FindHidDevices(IapSearchResult& result, uint16_t productId, uint16_t vendorId);
// An open device, or null ("Open failed!" shown).
void* HidOpenPath(const std::string& path);
// One whole report; a read waits at most kIapReadTimeoutMs and zeroes `buffer` first.
bool HidWriteReport(void* handle, const uint8_t* buffer, int32_t length);
bool HidReadReport(void* handle, uint8_t* buffer, int32_t length);
void HidClose(void* handle);

// The longest bootloader answer: an erase of up to 45 pages replies only when all are erased.
inline constexpr int32_t kIapReadTimeoutMs = 10000;

// a / b, plus 1 when a is not a multiple of b; 0 when b is not positive.
inline int64_t DivRoundUp(int64_t a, int64_t b) {
    return b <= 0 ? 0 : a / b + (a % b != 0 ? 1 : 0);
}

}  // namespace qz::maintenance
