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
    for (auto& entry : session.serialTable)
        entry.fill(0);
    const uint16_t vendorId = ProbeVendorId();

    bulk_.reset();
    bulk_ = std::make_unique<LibUSB_Trans>(ActiveUsbApi(), vendorId);
    bulk_->HID_Init();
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

int USBHandler::OpenDevice(int index) {
    ProbeSession& session = Session();
    int current = index;
    if (HidCount() == 0 && current < kBulkIndexBase) {
        if (BulkCount() == 0)
            return 0;
        current += kBulkIndexBase;
    }
    if (BulkCount() == 0 && current >= kBulkIndexBase) {
        if (HidCount() == 0)
            return 0;
        current -= kBulkIndexBase;
    }
    session.currentDeviceIndex = current;
    if (HidCount() > 0 && current >= 0 && current < HidCount()) {
        session.usbType = 0;
        return hid_->Open(current);
    }
    if (BulkCount() > 0 && current >= kBulkIndexBase && current < kBulkIndexBase + BulkCount()) {
        session.usbType = 1;
        return bulk_->Open(current - kBulkIndexBase);
    }
    return 0;
}

UsbTransport* USBHandler::Current(int& slot) {
    const int index = Session().currentDeviceIndex;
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

void USBHandler::CloseDevice() {
    int slot = 0;
    if (UsbTransport* t = Current(slot))
        t->Close(slot);
}

void USBHandler::CloseIndex(int index) {
    if (HidCount() > 0 && index >= 0 && index < HidCount()) {
        hid_->Close(index);
    } else if (BulkCount() > 0 && index >= kBulkIndexBase && index < kBulkIndexBase + BulkCount()) {
        bulk_->Close(index - kBulkIndexBase);
    }
}

int USBHandler::ReadDevice(uint8_t* buffer, size_t length, size_t& count, int timeoutMs) {
    count = 0;
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? t->Read(slot, buffer, length, count, timeoutMs) : 0;
}

int USBHandler::WriteDevice(const uint8_t* buffer, size_t length) {
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? t->Write(slot, buffer, length) : 0;
}

int USBHandler::GetInReportLength() {
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? t->GetInReportLength(slot) : 0;
}

int USBHandler::GetOutReportLength() {
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? t->GetOutReportLength(slot) : 0;
}

int USBHandler::GetFeatureReportLength() {
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? t->GetFeatureReportLength(slot) : 0;
}

bool USBHandler::GetDeviceIds(uint16_t& vendorId, uint16_t& productId) {
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? t->GetDeviceIds(slot, vendorId, productId) : false;
}

int USBHandler::GetReadCount() {
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? t->GetReadCount(slot) : 0;
}

size_t USBHandler::ReadLength() {
    int slot = 0;
    UsbTransport* t = Current(slot);
    return t ? t->ReadLength(slot) : 0;
}

}  // namespace qz::probe
