// hidapi's functions under their own names, for LD_PRELOAD into outside clients. Everything
// else of the library stays hidden; no exception leaves a function.
#pragma GCC visibility push(default)
#include <hidapi/hidapi.h>
#pragma GCC visibility pop

#include "sim/hidapi_shim/hid_shim.h"

#include <new>

namespace shim = qz::sim::hidshim;

namespace {

// Runs `call`, turning an allocation failure into hidapi's failure value.
template <typename Result, typename Call>
Result Guarded(Result failure, Call&& call) {
    // C callers cannot catch a C++ exception, so running out of memory while a list, a device or a
    // message is built has to become a return value. No error text is set on this path.
    try {
        return call();
    } catch (const std::bad_alloc&) {
        return failure;
    }
}

}  // namespace

extern "C" {

int hid_init(void) {
    return shim::Init();
}

int hid_exit(void) {
    return shim::Exit();
}

hid_device_info* hid_enumerate(unsigned short vendor_id, unsigned short product_id) {
    // The result type is spelled out because nullptr alone would deduce std::nullptr_t; the int
    // functions below can let -1 deduce it.
    return Guarded<hid_device_info*>(nullptr, [&] { return shim::Enumerate(vendor_id, product_id); });
}

void hid_free_enumeration(hid_device_info* devs) {
    // Needs no guard, since freeing the list allocates nothing.
    shim::FreeEnumeration(devs);
}

hid_device* hid_open(unsigned short vendor_id, unsigned short product_id, const wchar_t* serial_number) {
    return Guarded<hid_device*>(nullptr, [&] { return shim::Open(vendor_id, product_id, serial_number); });
}

hid_device* hid_open_path(const char* path) {
    return Guarded<hid_device*>(nullptr, [&] { return shim::OpenPath(path); });
}

int hid_write(hid_device* dev, const unsigned char* data, size_t length) {
    // Even a write can allocate, because a failure stores its message in a std::wstring.
    return Guarded(-1, [&] { return shim::Write(dev, data, length); });
}

int hid_read_timeout(hid_device* dev, unsigned char* data, size_t length, int milliseconds) {
    // The failure value has to differ from 0, which tells the client that no report came in time.
    return Guarded(-1, [&] { return shim::ReadTimeout(dev, data, length, milliseconds); });
}

int hid_read(hid_device* dev, unsigned char* data, size_t length) {
    return Guarded(-1, [&] { return shim::Read(dev, data, length); });
}

int hid_set_nonblocking(hid_device* dev, int nonblock) {
    return shim::SetNonblocking(dev, nonblock);
}

int hid_send_feature_report(hid_device* dev, const unsigned char* data, size_t length) {
    return Guarded(-1, [&] { return shim::SendFeatureReport(dev, data, length); });
}

int hid_get_feature_report(hid_device* dev, unsigned char* data, size_t length) {
    return Guarded(-1, [&] { return shim::GetFeatureReport(dev, data, length); });
}

int hid_get_input_report(hid_device* dev, unsigned char* data, size_t length) {
    return Guarded(-1, [&] { return shim::GetInputReport(dev, data, length); });
}

void hid_close(hid_device* dev) {
    // Pointers obtained from hid_get_device_info or hid_error for this device end here.
    shim::Close(dev);
}

int hid_get_manufacturer_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    // The call makes a temporary copy of the text before filling the caller's buffer, so it can
    // run out of memory too.
    return Guarded(-1, [&] { return shim::GetManufacturerString(dev, string, maxlen); });
}

int hid_get_product_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return Guarded(-1, [&] { return shim::GetProductString(dev, string, maxlen); });
}

int hid_get_serial_number_string(hid_device* dev, wchar_t* string, size_t maxlen) {
    return Guarded(-1, [&] { return shim::GetSerialNumberString(dev, string, maxlen); });
}

hid_device_info* hid_get_device_info(hid_device* dev) {
    // The entry belongs to the open device and must not go to hid_free_enumeration, which would
    // delete strings that the device owns.
    return Guarded<hid_device_info*>(nullptr, [&] { return shim::GetDeviceInfo(dev); });
}

int hid_get_indexed_string(hid_device* dev, int string_index, wchar_t* string, size_t maxlen) {
    return Guarded(-1, [&] { return shim::GetIndexedString(dev, string_index, string, maxlen); });
}

const wchar_t* hid_error(hid_device* dev) {
    // Only hands out stored text, so there is nothing to guard.
    return shim::Error(dev);
}

const hid_api_version* hid_version(void) {
    // Points at a static object, so the client never frees it.
    return shim::Version();
}

const char* hid_version_str(void) {
    return shim::VersionString();
}

}  // extern "C"
