// HidApi and UsbApi as clients of the simulator's virtual bus.
#include "probe/usb/hid_api.h"
#include "probe/usb/usb_api.h"
#include "probe/usb/vusb_client.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace qz::probe {

namespace {

using vusb::Message;
using vusb::Op;
using vusb::Status;

// HidEnumerate and UsbDeviceNode build names as this prefix plus the decimal device id, so id 7
// gives "vusb:7". HidOpenPath parses the same form back, so the two sides must change together.
constexpr const char* kPathPrefix = "vusb:";

// What a virtual handle or device pointer points at.
struct VirtualHandle {
    // The number from arg0 of the simulator's Open reply. Later requests on the handle carry it as
    // the header's id.
    uint32_t handle;
    uint64_t generation;  // the connection it belongs to
};
// A snapshot taken when the list was made. The generation lets UsbOpen refuse a device that was
// listed on an earlier connection.
struct VirtualDevice {
    vusb::DeviceRecord record;
    uint64_t generation;
};
// Empty because the connection itself lives in the process-wide VusbClient. A context only has to
// be a non-null pointer that UsbExit can delete.
struct VirtualContext {};

// What arg0 to arg2 carry depends on the op: HidRead puts length and timeout in the first two,
// BulkIn uses endpoint, timeout and length in that order.
vusb::Header RequestHeader(Op op, vusb::Transport transport, uint32_t id, uint32_t arg0, uint32_t arg1,
                           uint32_t arg2) {
    vusb::Header h;
    h.op = op;
    h.transport = transport;
    h.id = id;
    h.arg0 = arg0;
    h.arg1 = arg1;
    h.arg2 = arg2;
    return h;
}

// The form for calls outside the packet path; each one builds its own message. A reply that
// arrives may still carry a failure status, so callers check the optional first and the status
// second.
std::optional<Message> Call(Op op, vusb::Transport transport, uint32_t id, uint32_t arg0 = 0,
                            uint32_t arg1 = 0, uint32_t arg2 = 0, std::vector<uint8_t> payload = {}) {
    Message m;
    m.header = RequestHeader(op, transport, id, arg0, arg1, arg2);
    m.payload = std::move(payload);
    return VusbClient::Instance().Call(m);
}

// The packet path's calls (reports and bulk transfers), one or more an exchange: no allocation
// once this thread's reply has grown. The reply stays valid until the thread's next such call;
// nullptr where Call gives nullopt.
const Message* DataCall(Op op, vusb::Transport transport, uint32_t id, uint32_t arg0, uint32_t arg1,
                        uint32_t arg2, std::span<const uint8_t> payload = {}) {
    // One reply per thread, so threads sharing the client cannot overwrite each other's data.
    // Callers copy what they need out of it before their next DataCall.
    thread_local Message reply;
    const bool answered =
        VusbClient::Instance().Call(RequestHeader(op, transport, id, arg0, arg1, arg2), payload, reply);
    return answered ? &reply : nullptr;
}

// A handle made on an earlier connection names nothing on the current one.
bool Current(uint64_t generation) {
    // Generation() connects when there is no connection, so this check can itself move the number
    // on. A handle made at generation 1 fails here after a drop, because the check reconnects as
    // 2.
    return VusbClient::Instance().Generation() == generation;
}

// There is no default case, so a compiler can warn when a new Status is left out. A value from the
// wire that matches no case leaves the switch and becomes kUsbErrorOther.
int ToLibusb(Status s) {
    switch (s) {
        case Status::Ok:
            return kUsbSuccess;
        // A HID read can return 0 for "no data yet"; a bulk transfer has no such result, so it is
        // reported as a time-out.
        case Status::Nothing:
        case Status::Timeout:
            return kUsbErrorTimeout;
        case Status::Overflow:
            return kUsbErrorOverflow;
        case Status::NoDevice:
            return kUsbErrorNoDevice;
        case Status::Busy:
            return kUsbErrorBusy;
        case Status::Pipe:
            return kUsbErrorPipe;
        case Status::NotFound:
            return kUsbErrorNotFound;
        case Status::InvalidParam:
            return kUsbErrorInvalidParam;
        case Status::Access:
            return kUsbErrorAccess;
        case Status::Error:
            return kUsbErrorIo;
    }
    return kUsbErrorOther;
}

// ---- HID ----

std::vector<HidDeviceInfo> HidEnumerate() {
    std::vector<HidDeviceInfo> infos;
    const auto reply = Call(Op::ListDevices, vusb::Transport::Hid, 0);
    // An unreachable simulator, a failure status and an undecodable payload all give an empty
    // list, which the caller cannot tell from a bus without probes.
    if (!reply || reply->header.status != Status::Ok)
        return infos;
    const auto devices = vusb::DecodeDevices(reply->payload);
    if (!devices)
        return infos;
    for (const vusb::DeviceRecord& d : *devices) {
        HidDeviceInfo info;
        info.path = kPathPrefix + std::to_string(d.id);
        info.vendorId = d.vendorId;
        info.productId = d.productId;
        info.serialReadable = d.serialReadable;
        // When the serial cannot be read, serialNumber keeps its initial value; serialReadable is
        // what separates that case from an empty serial.
        if (d.serialReadable)
            info.serialNumber.assign(d.serial.begin(), d.serial.end());
        info.inputReportLength = d.inReportLength;
        info.outputReportLength = d.outReportLength;
        info.featureReportLength = d.featureReportLength;
        info.usagePage = d.usagePage;
        info.usage = d.usage;
        infos.push_back(std::move(info));
    }
    return infos;
}

HidHandle* HidOpenPath(const char* path) {
    // The null test has to come before strncmp, which must not be given a null pointer.
    if (path == nullptr || std::strncmp(path, kPathPrefix, std::strlen(kPathPrefix)) != 0)
        return nullptr;
    char* end = nullptr;
    const unsigned long id = std::strtoul(path + std::strlen(kPathPrefix), &end, 10);
    // The whole rest of the path must be digits: "vusb:3" leaves end at the terminator, while
    // "vusb:3x" leaves it at the x and is refused.
    if (end == nullptr || *end != '\0')
        return nullptr;
    // Read before the Open request on purpose. If the client reconnects in between, say from 4 to
    // 5, the new handle is marked 4 and counts as stale; read afterwards, an old handle could pass
    // as current.
    const uint64_t generation = VusbClient::Instance().Generation();
    const auto reply = Call(Op::Open, vusb::Transport::Hid, static_cast<uint32_t>(id));
    if (reply && reply->header.status == Status::Access)
        errno = EACCES;  // as the open of a hidraw node without the right
    if (!reply || reply->header.status != Status::Ok)
        return nullptr;
    // The caller owns this object through the opaque pointer, and HidClose deletes it.
    return reinterpret_cast<HidHandle*>(new VirtualHandle{reply->header.arg0, generation});
}

int HidWrite(HidHandle* device, const uint8_t* data, size_t length) {
    auto* h = reinterpret_cast<VirtualHandle*>(device);
    // The null test must stay first, since Current reads through h. A report above the protocol's
    // payload limit is refused before anything is sent.
    if (h == nullptr || !Current(h->generation) || length > vusb::kMaxPayload)
        return -1;
    const Message* reply = DataCall(Op::HidWrite, vusb::Transport::Hid, h->handle, 0, 0, 0,
                                    std::span<const uint8_t>(data, length));
    if (!reply || reply->header.status != Status::Ok)
        return -1;
    // The count is the one the simulator reports in arg0, not the length that was asked for.
    return static_cast<int>(reply->header.arg0);
}

int HidReadTimeout(HidHandle* device, uint8_t* data, size_t length, int milliseconds) {
    auto* h = reinterpret_cast<VirtualHandle*>(device);
    if (h == nullptr || !Current(h->generation))
        return -1;
    // The timeout travels with the request, as the client does no timing with it. VusbClient keeps
    // its lock until the reply is in, so requests from other threads queue behind this read.
    const Message* reply = DataCall(Op::HidRead, vusb::Transport::Hid, h->handle,
                                    static_cast<uint32_t>(length), static_cast<uint32_t>(milliseconds), 0);
    if (!reply)
        return -1;
    switch (reply->header.status) {
        case Status::Ok: {
            // Bounded by both sizes: a 64-byte report read with length 32 copies 32 bytes and the
            // rest is dropped.
            const size_t n = std::min(length, reply->payload.size());
            if (n > 0)
                std::memcpy(data, reply->payload.data(), n);
            return static_cast<int>(n);
        }
        // Nothing arriving in time is 0, not an error, so a caller can poll again; -1 is kept for
        // real failures.
        case Status::Nothing:
        case Status::Timeout:
            return 0;
        default:
            return -1;
    }
}

void HidClose(HidHandle* device) {
    auto* h = reinterpret_cast<VirtualHandle*>(device);
    if (h == nullptr)
        return;
    // A stale number is not sent, because on the new connection it could name someone else's
    // handle. The local object is freed either way.
    if (Current(h->generation))
        Call(Op::Close, vusb::Transport::Hid, h->handle);
    delete h;
}

// The entries are matched to HidApi's fields by position, so their order counts.
constexpr HidApi kVirtualHid{&HidEnumerate, &HidOpenPath, &HidWrite, &HidReadTimeout, &HidClose};

// ---- bulk (libusb) ----

int UsbInit(UsbContext** context) {
    *context = nullptr;
    const auto reply = Call(Op::UsbInit, vusb::Transport::Bulk, 0);
    if (!reply)
        return kUsbErrorOther;
    // Here arg0 already holds a libusb code, so ToLibusb is not used. The cast brings the sign
    // back: 0xFFFFFFFD becomes -3, kUsbErrorAccess.
    if (reply->header.status != Status::Ok)
        return static_cast<int32_t>(reply->header.arg0);
    *context = reinterpret_cast<UsbContext*>(new VirtualContext);
    return kUsbSuccess;
}

// Purely local: the simulator is not told, and a null context is fine to delete.
void UsbExit(UsbContext* context) {
    delete reinterpret_cast<VirtualContext*>(context);
}

ssize_t UsbGetDeviceList(UsbContext*, UsbDevice*** list) {
    *list = nullptr;
    // Taken before the listing for the same reason as in HidOpenPath: a reconnect in between must
    // make these devices stale.
    const uint64_t generation = VusbClient::Instance().Generation();
    const auto reply = Call(Op::ListDevices, vusb::Transport::Bulk, 0);
    if (!reply)
        return kUsbErrorOther;
    // As in UsbInit, arg0 carries the negative libusb code. Callers must test for a negative
    // result before using it as a count.
    if (reply->header.status != Status::Ok)
        return static_cast<int32_t>(reply->header.arg0);
    const auto devices = vusb::DecodeDevices(reply->payload);
    if (!devices)
        return kUsbErrorOther;
    // One slot more than there are devices, for the null that UsbFreeDeviceList stops at: three
    // devices take four slots.
    auto** array = new UsbDevice*[devices->size() + 1];
    for (size_t i = 0; i < devices->size(); ++i) {
        array[i] = reinterpret_cast<UsbDevice*>(new VirtualDevice{(*devices)[i], generation});
    }
    array[devices->size()] = nullptr;
    *list = array;
    return static_cast<ssize_t>(devices->size());
}

// Devices live as long as their list: the bulk transport frees both together.
void UsbFreeDeviceList(UsbDevice** list, int) {
    if (list == nullptr)
        return;
    // The unref flag is ignored and every entry is deleted, so no device pointer may be used after
    // this. Open handles go on working because they hold their own copy of the generation.
    for (UsbDevice** d = list; *d != nullptr; ++d)
        delete reinterpret_cast<VirtualDevice*>(*d);
    delete[] list;
}

// The device answers its descriptor itself (as a real device's GET_DESCRIPTOR), so a simulated
// probe can answer other ids than it was listed under.
int UsbGetDeviceDescriptor(UsbDevice* device, UsbDeviceDescriptor* descriptor) {
    const auto* d = reinterpret_cast<VirtualDevice*>(device);
    const auto reply = Call(Op::DeviceDescriptor, vusb::Transport::Bulk, d->record.id);
    if (!reply)
        return kUsbErrorOther;
    if (reply->header.status != Status::Ok)
        return ToLibusb(reply->header.status);
    // Each id sits in the low 16 bits of its argument; the cast drops the rest.
    descriptor->idVendor = static_cast<uint16_t>(reply->header.arg0);
    descriptor->idProduct = static_cast<uint16_t>(reply->header.arg1);
    // Unlike the two ids, this index comes from the listing record and not from the device's
    // answer.
    descriptor->iSerialNumber = d->record.serialIndex;
    return kUsbSuccess;
}

int UsbOpen(UsbDevice* device, UsbDeviceHandle** handle) {
    *handle = nullptr;
    const auto* d = reinterpret_cast<VirtualDevice*>(device);
    // An id from an earlier listing may belong to another device on the current connection, so it
    // is refused before a request goes out.
    if (!Current(d->generation))
        return kUsbErrorNoDevice;
    const auto reply = Call(Op::Open, vusb::Transport::Bulk, d->record.id);
    if (!reply)
        return kUsbErrorOther;
    if (reply->header.status != Status::Ok)
        return ToLibusb(reply->header.status);
    *handle = reinterpret_cast<UsbDeviceHandle*>(new VirtualHandle{reply->header.arg0, d->generation});
    return kUsbSuccess;
}

void UsbClose(UsbDeviceHandle* handle) {
    auto* h = reinterpret_cast<VirtualHandle*>(handle);
    if (h == nullptr)
        return;
    // Same rule as HidClose: tell the simulator only on the handle's own connection, but free the
    // object regardless.
    if (Current(h->generation))
        Call(Op::Close, vusb::Transport::Bulk, h->handle);
    delete h;
}

int UsbClaimInterface(UsbDeviceHandle* handle, int interfaceNumber) {
    auto* h = reinterpret_cast<VirtualHandle*>(handle);
    if (!Current(h->generation))
        return kUsbErrorNoDevice;
    const auto reply =
        Call(Op::Claim, vusb::Transport::Bulk, h->handle, static_cast<uint32_t>(interfaceNumber));
    // A refused claim keeps its reason, so Status::Busy reaches the caller as kUsbErrorBusy (-6);
    // no reply at all gives kUsbErrorOther.
    return reply ? ToLibusb(reply->header.status) : kUsbErrorOther;
}

int UsbGetStringDescriptorAscii(UsbDeviceHandle* handle, uint8_t index, unsigned char* data, int length) {
    auto* h = reinterpret_cast<VirtualHandle*>(handle);
    if (index == 0 || length < 1)
        return kUsbErrorInvalidParam;  // as libusb: index 0 is the language table
    if (!Current(h->generation))
        return kUsbErrorNoDevice;
    // Asks for one byte less than the buffer holds, to leave room for the terminator.
    const auto reply = Call(Op::StringDescriptor, vusb::Transport::Bulk, h->handle, index,
                            static_cast<uint32_t>(length - 1));
    if (!reply)
        return kUsbErrorOther;
    if (reply->header.status != Status::Ok)
        return ToLibusb(reply->header.status);
    // Clamped again on arrival so the terminator stays inside the buffer: with length 16 and a
    // 40-byte reply, n is 15 and data[15] gets the zero. The returned count leaves the terminator
    // out.
    const size_t n = std::min(reply->payload.size(), static_cast<size_t>(length - 1));
    if (n > 0)
        std::memcpy(data, reply->payload.data(), n);
    data[n] = 0;
    return static_cast<int>(n);
}

int UsbBulkTransfer(UsbDeviceHandle* handle, unsigned char endpoint, unsigned char* data, int length,
                    int* transferred, unsigned int timeoutMs) {
    auto* h = reinterpret_cast<VirtualHandle*>(handle);
    // Cleared before any check, so the early error returns below report 0 bytes.
    if (transferred)
        *transferred = 0;
    if (h == nullptr || length < 0 || static_cast<size_t>(length) > vusb::kMaxPayload)
        return kUsbErrorInvalidParam;
    if (!Current(h->generation))
        return kUsbErrorNoDevice;
    // Bit 7 of a USB endpoint address is the direction: 0x81 reads from the device, 0x02 writes to
    // it.
    if (endpoint & 0x80) {
        const Message* reply = DataCall(Op::BulkIn, vusb::Transport::Bulk, h->handle, endpoint, timeoutMs,
                                        static_cast<uint32_t>(length));
        if (!reply)
            return kUsbErrorOther;
        if (reply->header.status != Status::Ok)
            return ToLibusb(reply->header.status);
        // A short packet is a success: 13 bytes on a 512-byte request set *transferred to 13. The
        // caller has to look at the count, not just the result.
        const size_t n = std::min(reply->payload.size(), static_cast<size_t>(length));
        if (n > 0)
            std::memcpy(data, reply->payload.data(), n);
        if (transferred)
            *transferred = static_cast<int>(n);
        return kUsbSuccess;
    }
    const Message* reply = DataCall(Op::BulkOut, vusb::Transport::Bulk, h->handle, endpoint, timeoutMs, 0,
                                    std::span<const uint8_t>(data, static_cast<size_t>(length)));
    if (!reply)
        return kUsbErrorOther;
    // Set whatever the status is, so a write that timed out part way still tells how much went
    // out. The count never exceeds the request: 600 reported for 512 bytes becomes 512.
    if (transferred)
        *transferred =
            static_cast<int>(std::min<uint32_t>(reply->header.arg0, static_cast<uint32_t>(length)));
    return ToLibusb(reply->header.status);
}

std::string UsbDeviceNode(UsbDevice* device) {
    return kPathPrefix + std::to_string(reinterpret_cast<VirtualDevice*>(device)->record.id);
}

// Positional like kVirtualHid: the order must follow the fields of UsbApi.
constexpr UsbApi kVirtualUsb{
    &UsbInit,      &UsbExit,  &UsbGetDeviceList,  &UsbFreeDeviceList,           &UsbGetDeviceDescriptor,
    &UsbOpen,      &UsbClose, &UsbClaimInterface, &UsbGetStringDescriptorAscii, &UsbBulkTransfer,
    &UsbDeviceNode};

}  // namespace

const HidApi& VirtualHidApi() {
    return kVirtualHid;
}
const UsbApi& VirtualUsbApi() {
    return kVirtualUsb;
}

}  // namespace qz::probe
