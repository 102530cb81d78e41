/*
 * Finds bulk probes by vendor and product id and moves packets through a single claimed handle.
 * EnumDevices has to run before Open and GetDeviceIds, because both index the device pointers it
 * stores; these belong to list_, which is kept until the next scan or destruction. Read and Write
 * ignore their index and use the handle opened last. Open, Read and Write return 1 for success and
 * 0 for failure, while EnumDevices returns the number of probes or a negative libusb code.
 */
#include "probe/libusb_trans.h"
#include "probe/open_refusal.h"

#include "probe/probe_session.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace qz::probe {

namespace {

constexpr int kSerialBufferSize = 256;

// The bulk transport's only console output.
void Say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

LibUSB_Trans::LibUSB_Trans(const UsbApi& api, uint16_t probeVendorId)
    : api_(api), probeVendorId_(probeVendorId) {}

// The order matters: the handle is closed first, then the list and its device references go, and
// the context they depend on goes last.
LibUSB_Trans::~LibUSB_Trans() {
    HID_Init();
    if (list_)
        api_.FreeDeviceList(list_, 1);
    if (initialised_)
        api_.Exit(context_);
}

void LibUSB_Trans::HID_Init() {
    if (handle_) {
        api_.Close(handle_);
        handle_ = nullptr;
    }
}

int LibUSB_Trans::EnumDevices() {
    // Reset before anything can fail, so that after a failed scan no index passes the range checks
    // and reaches a pointer from a freed list.
    count_ = 0;
    // The context is created once and reused by later scans.
    if (!initialised_) {
        const int rc = api_.Init(&context_);
        if (rc < 0) {
            Say(UsbInitFailureText(api_).c_str());
            return rc;
        }
        initialised_ = true;
    }
    if (list_) {
        api_.FreeDeviceList(list_, 1);
        list_ = nullptr;
    }
    const ssize_t n = api_.GetDeviceList(context_, &list_);
    if (n < 0) {
        Say("no usb dev on bus\r\n");
        list_ = nullptr;
        return static_cast<int>(n);
    }
    ProbeSession& session = Session();
    for (ssize_t i = 0; i < n && count_ < kMaxProbesPerTransport; ++i) {
        UsbDevice* device = list_[i];
        UsbDeviceDescriptor descriptor;
        if (api_.GetDeviceDescriptor(device, &descriptor) != 0)
            continue;
        if (descriptor.idVendor != probeVendorId_ ||
            std::find(kBulkProductIds.begin(), kBulkProductIds.end(), descriptor.idProduct) ==
                kBulkProductIds.end()) {
            continue;
        }
        // The device is opened only to read its serial number and is closed again before the next
        // one is tried.
        UsbDeviceHandle* handle = nullptr;
        const int opened = api_.Open(device, &handle);
        if (opened == kUsbErrorAccess)
            NotePermissionRefused(api_.DeviceNode(device));
        if (opened != 0 || handle == nullptr)
            continue;
        unsigned char serial[kSerialBufferSize] = {};
        const int length =
            api_.GetStringDescriptorAscii(handle, descriptor.iSerialNumber, serial, kSerialBufferSize);
        api_.Close(handle);
        // A probe whose serial cannot be read is not listed at all, so devices_ and the serial
        // table stay in step.
        if (length < 0)
            continue;
        // This transport's serials start at slot kMaxProbesPerTransport. count_ grows only for
        // accepted probes, so if the third device on the bus is the first match, it still gets the
        // first of these slots.
        auto& entry = session.serialTable[static_cast<size_t>(kMaxProbesPerTransport + count_)];
        // Cleared first, or a shorter serial would keep the tail of a longer one from an earlier
        // scan.
        entry.fill(0);
        std::memcpy(entry.data(), serial,
                    std::min<size_t>(static_cast<size_t>(length), kSerialBufferSize - 1));
        devices_[static_cast<size_t>(count_)] = device;
        ++count_;
    }
    return count_;
}

int LibUSB_Trans::Open(int index) {
    HID_Init();
    claimRefused_ = false;
    if (index < 0 || index >= count_)
        return 0;
    const int opened = api_.Open(devices_[static_cast<size_t>(index)], &handle_);
    if (opened == kUsbErrorAccess)
        NotePermissionRefused(api_.DeviceNode(devices_[static_cast<size_t>(index)]));
    if (opened != 0 || handle_ == nullptr) {
        // A null handle makes later Read and Write calls return 0 at once.
        handle_ = nullptr;
        return 0;
    }
    if (api_.ClaimInterface(handle_, 0) != 0) {
        Say("can't claim interface\r\n");
        // Lets OpenRefused tell an interface that could not be claimed from a device that could
        // not be opened.
        claimRefused_ = true;
        return 0;  // the handle stays open until the next Open, Close or scan
    }
    return 1;
}

void LibUSB_Trans::Close(int) {
    HID_Init();
}

int LibUSB_Trans::Read(int, uint8_t* buffer, size_t length, size_t& count, int timeoutMs) {
    count = 0;
    if (handle_ == nullptr)
        return 0;
    int transferred = 0;
    // libusb reads a time-out of 0 as "wait for ever"; a drain read waits the least it can.
    const unsigned timeout = timeoutMs <= kNoWait ? 1u : static_cast<unsigned>(timeoutMs);
    const int rc =
        api_.BulkTransfer(handle_, kBulkInEndpoint, buffer, static_cast<int>(length), &transferred, timeout);
    // A time-out counts as a failed read too. `count` is then 0, but lastReadCount_ keeps the
    // length of the last successful read.
    if (rc != 0)
        return 0;
    count = static_cast<size_t>(std::clamp(transferred, 0, static_cast<int>(length)));
    lastReadCount_ = static_cast<int>(count);
    return 1;
}

int LibUSB_Trans::Write(int, const uint8_t* buffer, size_t length) {
    if (handle_ == nullptr)
        return 0;
    int transferred = 0;
    const int rc = api_.BulkTransfer(handle_, kBulkOutEndpoint, const_cast<uint8_t*>(buffer),
                                     static_cast<int>(length), &transferred, kBulkTimeoutMs);
    // A short write leaves the probe with a cut request: a failure.
    return rc == 0 && transferred == static_cast<int>(length) ? 1 : 0;
}

// Needs a scan but no open handle; on failure both outputs are left untouched.
bool LibUSB_Trans::GetDeviceIds(int index, uint16_t& vendorId, uint16_t& productId) {
    if (index < 0 || index >= count_)
        return false;
    UsbDeviceDescriptor descriptor;
    if (api_.GetDeviceDescriptor(devices_[static_cast<size_t>(index)], &descriptor) != 0)
        return false;
    vendorId = descriptor.idVendor;
    productId = descriptor.idProduct;
    return true;
}

}  // namespace qz::probe
