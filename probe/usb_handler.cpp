/*
 * Joins the HID and bulk transports behind one device index. ScanDevices builds both and drops
 * either one that finds no probe. OpenDevice folds the requested index, stores it in the shared
 * session as the current one and opens the matching slot. Reads, writes and queries then look that
 * stored index up again through OnCurrent, so a scan and an open have to come first; without a
 * transport for the index they return 0 or false.
 */
#include "probe/usb_handler.h"

#include "probe/hid_control.h"
#include "probe/libusb_trans.h"
#include "probe/probe_session.h"
#include "probe/probe_settings.h"
#include "probe/usb/hid_api.h"
#include "probe/usb/usb_api.h"

namespace qz::probe {

USBHandler::USBHandler() = default;
USBHandler::~USBHandler() = default;

int USBHandler::ScanDevices() {
    ProbeSession& session = Session();
    // Cleared before the scans, because each transport writes its serials into this table while it
    // enumerates.
    for (auto& entry : session.serialTable)
        entry.fill(0);
    const uint16_t vendorId = ProbeVendorId();

    // Destroys the old transport before the new one is constructed. The assignment alone would
    // build the new one first, with the old one still holding its devices.
    bulk_.reset();
    bulk_ = std::make_unique<LibUSB_Trans>(ActiveUsbApi(), vendorId);
    bulk_->HID_Init();
    // EnumDevices gives a negative code on failure, so this drops a failed transport as well as an
    // empty one.
    if (bulk_->EnumDevices() < 1)
        bulk_.reset();

    hid_.reset();
    hid_ = std::make_unique<HID_Control>(ActiveHidApi(), vendorId);
    hid_->HID_Init();
    if (hid_->EnumDevices() < 1)
        hid_.reset();

    session.hidCount = HidCount();
    session.bulkCount = BulkCount();
    return HidCount() + BulkCount();
}

bool USBHandler::IsListed(int index) const {
    return (index >= 0 && index < HidCount()) ||
           (index >= kBulkIndexBase && index < kBulkIndexBase + BulkCount());
}

// With only bulk probes, 3 becomes 13; with only HID probes, 13 becomes 3; with both, the index is
// unchanged. An index raised by the first step is not lowered by the second, which needs the bulk
// count to be 0.
int USBHandler::Resolve(int index) const {
    int current = index;
    if (HidCount() == 0 && current < kBulkIndexBase) {
        if (BulkCount() == 0)
            return -1;
        current += kBulkIndexBase;
    }
    if (BulkCount() == 0 && current >= kBulkIndexBase) {
        if (HidCount() == 0)
            return -1;
        current -= kBulkIndexBase;
    }
    return current;
}

int USBHandler::OpenDevice(int index) {
    ProbeSession& session = Session();
    const int current = Resolve(index);
    if (current < 0)
        return 0;
    // Stored before the holder is known, so even a failed open changes which device the later
    // calls act on.
    session.currentDeviceIndex = current;
    int slot = 0;
    UsbTransport* t = Holder(current, slot);
    if (t == nullptr) {
        return 0;
    }
    session.usbType = t == bulk_.get() ? 1 : 0;
    return t->Open(slot);
}

// The slot is written only on a hit. With two bulk probes, 11 gives bulk slot 1 and 12 gives null.
// Nothing is folded here, so callers pass an index that Resolve has already handled.
UsbTransport* USBHandler::Holder(int index, int& slot) {
    if (HidCount() > 0 && index >= 0 && index < HidCount()) {
        slot = index;
        return hid_.get();
    }
    if (BulkCount() > 0 && index >= kBulkIndexBase && index < kBulkIndexBase + BulkCount()) {
        slot = index - kBulkIndexBase;
        return bulk_.get();
    }
    return nullptr;
}

UsbTransport* USBHandler::Current(int& slot) {
    return Holder(Session().currentDeviceIndex, slot);
}

bool USBHandler::OpenRefused() {
    return OnCurrent(false, [](UsbTransport& t, int) { return t.OpenRefused(); });
}

void USBHandler::CloseDevice() {
    int slot = 0;
    if (UsbTransport* t = Current(slot))
        t->Close(slot);
}

void USBHandler::CloseIndex(int index) {
    int slot = 0;
    if (UsbTransport* t = Holder(index, slot))
        t->Close(slot);
}

template <typename Result, typename Call>
Result USBHandler::OnCurrent(Result none, Call call) {
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? call(*t, slot) : none;
}

int USBHandler::ReadDevice(uint8_t* buffer, size_t length, size_t& count, int timeoutMs) {
    // Set first, so the count is also 0 when no transport holds the current device.
    count = 0;
    return OnCurrent(
        0, [&](UsbTransport& t, int slot) { return t.Read(slot, buffer, length, count, timeoutMs); });
}

int USBHandler::WriteDevice(const uint8_t* buffer, size_t length) {
    return OnCurrent(0, [&](UsbTransport& t, int slot) { return t.Write(slot, buffer, length); });
}

int USBHandler::GetInReportLength() {
    return OnCurrent(0, [](UsbTransport& t, int slot) { return t.GetInReportLength(slot); });
}

int USBHandler::GetOutReportLength() {
    return OnCurrent(0, [](UsbTransport& t, int slot) { return t.GetOutReportLength(slot); });
}

int USBHandler::GetFeatureReportLength() {
    return OnCurrent(0, [](UsbTransport& t, int slot) { return t.GetFeatureReportLength(slot); });
}

bool USBHandler::GetDeviceIds(uint16_t& vendorId, uint16_t& productId) {
    return OnCurrent(false,
                     [&](UsbTransport& t, int slot) { return t.GetDeviceIds(slot, vendorId, productId); });
}

int USBHandler::GetReadCount() {
    return OnCurrent(0, [](UsbTransport& t, int slot) { return t.GetReadCount(slot); });
}

size_t USBHandler::ReadLength() {
    // The type of `none` decides the return type: a plain 0 would make it int and narrow the
    // length.
    return OnCurrent(size_t{0}, [](UsbTransport& t, int slot) { return t.ReadLength(slot); });
}

}  // namespace qz::probe
