// The hidapi calls of outside CMSIS-DAP clients (OpenOCD, pyOCD), served over the simulator's
// virtual USB bus through the probe library's virtual HID table. The shared library
// libqzhidapi_shim.so exports these under hidapi's own names and is loaded into a client with
// LD_PRELOAD; only the test bench uses it.
//
// Semantics are hidapi's (0.13): hid_write takes the report id in byte 0; reads return the
// input report without it, 0 when no report came, -1 on error. The virtual bus carries no
// manufacturer or product string, so every device shows kShimManufacturer and the product
// named by QZ_HIDSHIM_PRODUCT, else kShimProduct (clients look for "CMSIS-DAP" in it).
#pragma once

#include <hidapi/hidapi.h>

#include <cstddef>
#include <cstdint>

namespace qz::sim::hidshim {

inline constexpr const wchar_t* kShimManufacturer = L"Zorvek";
inline constexpr const wchar_t* kShimProduct = L"Zorvek CMSIS-DAP";
inline constexpr const char* kProductEnv = "QZ_HIDSHIM_PRODUCT";

int Init();
int Exit();

// The devices of the bus with this vendor and product id (0 matches any), as a list the
// caller frees with FreeEnumeration; nullptr when there is none or the bus cannot be reached.
hid_device_info* Enumerate(uint16_t vendorId, uint16_t productId);
void FreeEnumeration(hid_device_info* devices);

// The first listed device with these ids and, when `serial` is not null, this serial.
hid_device* Open(uint16_t vendorId, uint16_t productId, const wchar_t* serial);
hid_device* OpenPath(const char* path);
void Close(hid_device* device);

int Write(hid_device* device, const unsigned char* data, size_t length);
// `milliseconds` < 0 waits without a limit, as hidapi's blocking read; the simulator still
// decides at once.
int ReadTimeout(hid_device* device, unsigned char* data, size_t length, int milliseconds);
int Read(hid_device* device, unsigned char* data, size_t length);
int SetNonblocking(hid_device* device, int nonBlocking);

// The probe has no feature or input reports on its control pipe: these fail, as hidraw does.
int SendFeatureReport(hid_device* device, const unsigned char* data, size_t length);
int GetFeatureReport(hid_device* device, unsigned char* data, size_t length);
int GetInputReport(hid_device* device, unsigned char* data, size_t length);

int GetManufacturerString(hid_device* device, wchar_t* text, size_t maxLength);
int GetProductString(hid_device* device, wchar_t* text, size_t maxLength);
int GetSerialNumberString(hid_device* device, wchar_t* text, size_t maxLength);
int GetIndexedString(hid_device* device, int index, wchar_t* text, size_t maxLength);
// Owned by the device; valid until it is closed.
hid_device_info* GetDeviceInfo(hid_device* device);

// The last error of `device`, or of the last call without a device when null; "Success"
// when there was none.
const wchar_t* Error(hid_device* device);

const hid_api_version* Version();
const char* VersionString();

}  // namespace qz::sim::hidshim
