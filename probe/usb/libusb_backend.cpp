// UsbApi over libusb-1.0.
#include <libusb.h>

#include <cstdio>

#include "probe/usb/usb_api.h"

namespace qz::probe {

// The wrappers below return libusb's codes untranslated, so callers can compare them with the
// kUsbError constants only while the values are equal. A mismatch stops the build.
static_assert(kUsbErrorIo == LIBUSB_ERROR_IO && kUsbErrorInvalidParam == LIBUSB_ERROR_INVALID_PARAM &&
              kUsbErrorAccess == LIBUSB_ERROR_ACCESS && kUsbErrorNoDevice == LIBUSB_ERROR_NO_DEVICE &&
              kUsbErrorNotFound == LIBUSB_ERROR_NOT_FOUND && kUsbErrorBusy == LIBUSB_ERROR_BUSY &&
              kUsbErrorTimeout == LIBUSB_ERROR_TIMEOUT && kUsbErrorOverflow == LIBUSB_ERROR_OVERFLOW &&
              kUsbErrorPipe == LIBUSB_ERROR_PIPE && kUsbErrorOther == LIBUSB_ERROR_OTHER);

namespace {

// The three helpers only turn the opaque handle types back into libusb's own; no object is
// converted or copied, and ownership does not change.
libusb_context* Ctx(UsbContext* c) {
    return reinterpret_cast<libusb_context*>(c);
}
libusb_device* Dev(UsbDevice* d) {
    return reinterpret_cast<libusb_device*>(d);
}
libusb_device_handle* Hnd(UsbDeviceHandle* h) {
    return reinterpret_cast<libusb_device_handle*>(h);
}

int Init(UsbContext** context) {
    // Starts as null and is written out whatever the result, so the caller's pointer does not keep
    // an old value; the return code decides whether it is usable.
    libusb_context* c = nullptr;
    const int rc = libusb_init(&c);
    *context = reinterpret_cast<UsbContext*>(c);
    return rc;
}

void Exit(UsbContext* context) {
    libusb_exit(Ctx(context));
}

ssize_t GetDeviceList(UsbContext* context, UsbDevice*** list) {
    libusb_device** l = nullptr;
    // A negative count is a libusb error code. On success the caller owns the list and must hand
    // it to FreeDeviceList.
    const ssize_t n = libusb_get_device_list(Ctx(context), &l);
    *list = reinterpret_cast<UsbDevice**>(l);
    return n;
}

void FreeDeviceList(UsbDevice** list, int unrefDevices) {
    // A nonzero unrefDevices also drops the list's reference on each device, after which a device
    // that was not opened or referenced elsewhere must no longer be used.
    libusb_free_device_list(reinterpret_cast<libusb_device**>(list), unrefDevices);
}

int GetDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor* descriptor) {
    libusb_device_descriptor d{};
    const int rc = libusb_get_device_descriptor(Dev(device), &d);
    // Only the three fields that UsbApi callers get are copied, and on failure the caller's
    // descriptor stays as it was.
    if (rc == 0) {
        descriptor->idVendor = d.idVendor;
        descriptor->idProduct = d.idProduct;
        descriptor->iSerialNumber = d.iSerialNumber;
    }
    return rc;
}

int Open(UsbDevice* device, UsbDeviceHandle** handle) {
    libusb_device_handle* h = nullptr;
    const int rc = libusb_open(Dev(device), &h);
    *handle = reinterpret_cast<UsbDeviceHandle*>(h);
    return rc;
}

void Close(UsbDeviceHandle* handle) {
    libusb_close(Hnd(handle));
}

int ClaimInterface(UsbDeviceHandle* handle, int interfaceNumber) {
    // libusb expects the interface to be claimed before BulkTransfer uses its endpoints.
    return libusb_claim_interface(Hnd(handle), interfaceNumber);
}

int GetStringDescriptorAscii(UsbDeviceHandle* handle, uint8_t index, unsigned char* data, int length) {
    return libusb_get_string_descriptor_ascii(Hnd(handle), index, data, length);
}

int BulkTransfer(UsbDeviceHandle* handle, unsigned char endpoint, unsigned char* data, int length,
                 int* transferred, unsigned int timeoutMs) {
    // The endpoint's top bit sets the direction, and a timeout of 0 waits without limit. Part of
    // the data may have moved before a timeout, so transferred matters then too.
    return libusb_bulk_transfer(Hnd(handle), endpoint, data, length, transferred, timeoutMs);
}

std::string DeviceNode(UsbDevice* device) {
    char node[32];
    // Bus 1, address 5 gives "/dev/bus/usb/001/005". Both numbers are single bytes, so the text
    // takes at most 20 characters and fits the buffer.
    std::snprintf(node, sizeof node, "/dev/bus/usb/%03u/%03u", unsigned{libusb_get_bus_number(Dev(device))},
                  unsigned{libusb_get_device_address(Dev(device))});
    return node;
}
// Entries go by position and must keep the field order of UsbApi.
constexpr UsbApi kLibusb{&Init,      &Exit,  &GetDeviceList,  &FreeDeviceList,           &GetDeviceDescriptor,
                         &Open,      &Close, &ClaimInterface, &GetStringDescriptorAscii, &BulkTransfer,
                         &DeviceNode};

}  // namespace

const UsbApi& LibusbApi() {
    return kLibusb;
}

}  // namespace qz::probe
