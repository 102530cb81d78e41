// The bulk seam of the probe library: the libusb-1.0 calls the bulk transport uses, as a
// function table with libusb's semantics and error codes. The real table wraps libusb; the
// virtual one talks to the simulator (sim/vusb).
#pragma once

#include <sys/types.h>
#include <cstdint>
#include <string>

namespace qz::probe {

struct UsbContext;
struct UsbDevice;
struct UsbDeviceHandle;

struct UsbDeviceDescriptor {
    uint16_t idVendor = 0;
    uint16_t idProduct = 0;
    uint8_t iSerialNumber = 0;
};

// libusb's error codes (checked against libusb.h where the real table is built).
inline constexpr int kUsbSuccess = 0;
inline constexpr int kUsbErrorIo = -1;
inline constexpr int kUsbErrorInvalidParam = -2;
inline constexpr int kUsbErrorAccess = -3;
inline constexpr int kUsbErrorNoDevice = -4;
inline constexpr int kUsbErrorNotFound = -5;
inline constexpr int kUsbErrorBusy = -6;
inline constexpr int kUsbErrorTimeout = -7;
inline constexpr int kUsbErrorOverflow = -8;
inline constexpr int kUsbErrorPipe = -9;
inline constexpr int kUsbErrorOther = -99;

struct UsbApi {
    int (*Init)(UsbContext** context);
    void (*Exit)(UsbContext* context);
    ssize_t (*GetDeviceList)(UsbContext* context, UsbDevice*** list);
    void (*FreeDeviceList)(UsbDevice** list, int unrefDevices);
    int (*GetDeviceDescriptor)(UsbDevice* device, UsbDeviceDescriptor* descriptor);
    int (*Open)(UsbDevice* device, UsbDeviceHandle** handle);
    void (*Close)(UsbDeviceHandle* handle);
    int (*ClaimInterface)(UsbDeviceHandle* handle, int interfaceNumber);
    int (*GetStringDescriptorAscii)(UsbDeviceHandle* handle, uint8_t index, unsigned char* data, int length);
    // A time-out of 0 waits without limit, as in libusb.
    int (*BulkTransfer)(UsbDeviceHandle* handle, unsigned char endpoint, unsigned char* data, int length,
                        int* transferred, unsigned int timeoutMs);
    // The device node the system opens for `device` ("/dev/bus/usb/BBB/DDD"), for messages.
    std::string (*DeviceNode)(UsbDevice* device);
};

const UsbApi& LibusbApi();
const UsbApi& VirtualUsbApi();
// The virtual table when QZDAP_VUSB is set, else libusb.
const UsbApi& ActiveUsbApi();
// The bus the active tables reach: the simulator's socket path, or empty for real USB.
std::string ActiveBusName();
// The console line for a failed `api.Init`: on the virtual bus, the simulator socket that
// could not be reached and why; otherwise the libusb text.
std::string UsbInitFailureText(const UsbApi& api);

}  // namespace qz::probe
