/*
 * Serves hidapi-style calls by forwarding them to the virtual HID table and filling in the texts
 * and fixed fields a client expects. Open picks a device and leaves the rest to OpenPath, whose
 * hid_device then carries the bus handle, the blocking mode and the strings until Close. Failures
 * leave a message in the device, or in a per-thread string when there is no device, and Error
 * reads it back.
 */
#include "sim/hidapi_shim/hid_shim.h"

#include "probe/usb/hid_api.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

// What a hid_device* of the shim points at: the virtual bus handle and the device's texts.
struct hid_device_ {
    // Obtained in OpenPath and given back to the bus in Close.
    qz::probe::HidHandle* handle = nullptr;
    bool nonBlocking = false;
    std::string path;
    std::wstring serial;
    std::wstring manufacturer;
    std::wstring product;
    hid_device_info info{};  // points into the texts above
    std::wstring error;
};

namespace qz::sim::hidshim {
namespace {

// CMSIS-DAP probes present their HID interface with a vendor-defined usage page.
constexpr unsigned short kVendorUsagePage = 0xFF00;
constexpr unsigned short kVendorUsage = 0x0001;
constexpr unsigned short kReleaseNumber = 0x0100;

// One text per thread, so a failed open on one thread does not show up in Error(nullptr) on
// another.
thread_local std::wstring gLastError;

const probe::HidApi& Bus() {
    return probe::VirtualHidApi();
}

// Each char becomes one wchar_t without decoding, which suits plain ASCII names.
std::wstring Widen(const std::string& text) {
    return std::wstring(text.begin(), text.end());
}

std::wstring ProductName() {
    // Read on each call; a variable that is set but empty counts as unset.
    const char* fromEnv = std::getenv(kProductEnv);
    return fromEnv && *fromEnv ? Widen(fromEnv) : std::wstring(kShimProduct);
}

// The copy includes the terminator and comes from new[], which FreeEnumeration matches with
// delete[].
char* CopyText(const std::string& text) {
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

wchar_t* CopyText(const std::wstring& text) {
    wchar_t* copy = new wchar_t[text.size() + 1];
    std::wmemcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

// The fixed fields every virtual device shares; the text fields are left to the caller.
void FillFixedFields(hid_device_info& info, const probe::HidDeviceInfo& device) {
    info.vendor_id = device.vendorId;
    info.product_id = device.productId;
    info.release_number = kReleaseNumber;
    info.usage_page = kVendorUsagePage;
    info.usage = kVendorUsage;
    info.interface_number = 0;
    info.next = nullptr;
    info.bus_type = HID_API_BUS_USB;
}

bool Matches(const probe::HidDeviceInfo& device, uint16_t vendorId, uint16_t productId) {
    return (vendorId == 0 || device.vendorId == vendorId) &&
           (productId == 0 || device.productId == productId);
}

// Returns -1 so that int functions can return it directly; functions that return pointers call it
// for the message and then return nullptr.
int Fail(hid_device* device, const wchar_t* text) {
    (device ? device->error : gLastError) = text;
    return -1;
}

int CopyString(hid_device* device, const std::wstring& value, wchar_t* text, size_t maxLength) {
    if (device == nullptr || text == nullptr || maxLength == 0) {
        return Fail(device, L"no device or no room for the string");
    }
    // One place is kept for the terminator, so a longer value is cut and still counts as success:
    // six characters with maxLength 4 give three characters and the zero.
    const size_t n = std::min(value.size(), maxLength - 1);
    std::wmemcpy(text, value.data(), n);
    text[n] = L'\0';
    device->error.clear();
    return 0;
}

}  // namespace

int Init() {
    return 0;
}

int Exit() {
    return 0;
}

hid_device_info* Enumerate(uint16_t vendorId, uint16_t productId) {
    const std::wstring product = ProductName();
    hid_device_info* head = nullptr;
    // `tail` points at the link to fill next, first `head` and then the last entry's `next`, so
    // the list keeps the bus order without a special case for the first entry.
    hid_device_info** tail = &head;
    for (const probe::HidDeviceInfo& device : Bus().Enumerate()) {
        if (!Matches(device, vendorId, productId)) {
            continue;
        }
        auto* info = new hid_device_info{};
        FillFixedFields(*info, device);
        info->path = CopyText(device.path);
        // A null serial marks one that could not be read; FreeEnumeration copes, since delete[]
        // accepts null.
        info->serial_number = device.serialReadable ? CopyText(device.serialNumber) : nullptr;
        info->manufacturer_string = CopyText(std::wstring(kShimManufacturer));
        info->product_string = CopyText(product);
        *tail = info;
        tail = &info->next;
    }
    gLastError = head ? L"" : L"no HID device on the virtual bus matches";
    return head;
}

void FreeEnumeration(hid_device_info* devices) {
    while (devices) {
        // Read before the entry is deleted, as the link is gone afterwards.
        hid_device_info* next = devices->next;
        delete[] devices->path;
        delete[] devices->serial_number;
        delete[] devices->manufacturer_string;
        delete[] devices->product_string;
        delete devices;
        devices = next;
    }
}

hid_device* OpenPath(const char* path) {
    if (path == nullptr) {
        Fail(nullptr, L"no path");
        return nullptr;
    }
    // The listing is needed besides the handle, because the ids and the serial of the new device
    // come from it.
    const std::vector<probe::HidDeviceInfo> devices = Bus().Enumerate();
    auto listed = std::find_if(devices.begin(), devices.end(),
                               [&](const probe::HidDeviceInfo& d) { return d.path == path; });
    if (listed == devices.end()) {
        Fail(nullptr, L"no HID device at this path on the virtual bus");
        return nullptr;
    }
    probe::HidHandle* handle = Bus().OpenPath(path);
    if (handle == nullptr) {
        Fail(nullptr, L"the virtual bus refused to open the device");
        return nullptr;
    }
    auto* device = new hid_device_;
    device->handle = handle;
    device->path = path;
    // An unreadable serial becomes an empty text here, while Enumerate reports it as null.
    device->serial = listed->serialReadable ? listed->serialNumber : L"";
    device->manufacturer = kShimManufacturer;
    device->product = ProductName();
    FillFixedFields(device->info, *listed);
    // These pointers are taken once all the texts are final. Assigning to one of the strings later
    // could move its buffer and leave `info` dangling.
    device->info.path = device->path.data();
    device->info.serial_number = device->serial.data();
    device->info.manufacturer_string = device->manufacturer.data();
    device->info.product_string = device->product.data();
    gLastError.clear();
    return device;
}

// The first match decides: if OpenPath then fails, no later match is tried, and the error is the
// one OpenPath stored.
hid_device* Open(uint16_t vendorId, uint16_t productId, const wchar_t* serial) {
    for (const probe::HidDeviceInfo& device : Bus().Enumerate()) {
        if (Matches(device, vendorId, productId) &&
            (serial == nullptr || (device.serialReadable && device.serialNumber == serial))) {
            return OpenPath(device.path.c_str());
        }
    }
    Fail(nullptr, L"no HID device on the virtual bus matches");
    return nullptr;
}

void Close(hid_device* device) {
    if (device == nullptr) {
        return;
    }
    // The bus handle goes first, as it is stored in the object deleted next; deleting also ends
    // the texts that GetDeviceInfo and Error handed out.
    Bus().Close(device->handle);
    delete device;
}

int Write(hid_device* device, const unsigned char* data, size_t length) {
    if (device == nullptr || data == nullptr || length == 0) {
        return Fail(device, L"nothing to write");
    }
    const int written = Bus().Write(device->handle, data, length);
    if (written < 0) {
        return Fail(device, L"the virtual bus refused the write");
    }
    device->error.clear();
    return written;
}

int ReadTimeout(hid_device* device, unsigned char* data, size_t length, int milliseconds) {
    if (device == nullptr || data == nullptr || length == 0) {
        return Fail(device, L"no room to read into");
    }
    // Every negative timeout is folded into -1, the bus call's value for no limit. A result of 0
    // is no error and passes through as "no report".
    const int got = Bus().ReadTimeout(device->handle, data, length, milliseconds < 0 ? -1 : milliseconds);
    if (got < 0) {
        return Fail(device, L"the virtual bus reported a read error");
    }
    device->error.clear();
    return got;
}

int Read(hid_device* device, unsigned char* data, size_t length) {
    // A null device takes the -1 branch without being dereferenced, and ReadTimeout then rejects
    // it.
    return ReadTimeout(device, data, length, device && device->nonBlocking ? 0 : -1);
}

int SetNonblocking(hid_device* device, int nonBlocking) {
    if (device == nullptr) {
        return Fail(device, L"no device");
    }
    device->nonBlocking = nonBlocking != 0;
    return 0;
}

int SendFeatureReport(hid_device* device, const unsigned char*, size_t) {
    return Fail(device, L"the probe has no feature reports");
}

int GetFeatureReport(hid_device* device, unsigned char*, size_t) {
    return Fail(device, L"the probe has no feature reports");
}

int GetInputReport(hid_device* device, unsigned char*, size_t) {
    return Fail(device, L"the probe sends input reports on its interrupt pipe only");
}

int GetManufacturerString(hid_device* device, wchar_t* text, size_t maxLength) {
    // The empty text only stands in for a null device; CopyString sees the null and fails before
    // using it.
    return CopyString(device, device ? device->manufacturer : L"", text, maxLength);
}

int GetProductString(hid_device* device, wchar_t* text, size_t maxLength) {
    return CopyString(device, device ? device->product : L"", text, maxLength);
}

int GetSerialNumberString(hid_device* device, wchar_t* text, size_t maxLength) {
    return CopyString(device, device ? device->serial : L"", text, maxLength);
}

int GetIndexedString(hid_device* device, int, wchar_t*, size_t) {
    return Fail(device, L"string descriptors by index are not served by the virtual bus");
}

hid_device_info* GetDeviceInfo(hid_device* device) {
    if (device == nullptr) {
        Fail(nullptr, L"no device");
        return nullptr;
    }
    // `info.next` is null, so a caller walking it as a list finds exactly one entry.
    return &device->info;
}

const wchar_t* Error(hid_device* device) {
    // A reference to the stored text, not a copy, so the returned pointer lasts until a later call
    // changes that text or the device is closed.
    const std::wstring& text = device ? device->error : gLastError;
    return text.empty() ? L"Success" : text.c_str();
}

const hid_api_version* Version() {
    static const hid_api_version kVersion{HID_API_VERSION_MAJOR, HID_API_VERSION_MINOR,
                                          HID_API_VERSION_PATCH};
    return &kVersion;
}

const char* VersionString() {
    return HID_API_VERSION_STR;
}

}  // namespace qz::sim::hidshim
