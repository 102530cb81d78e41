#include "probe/device_oper.h"

#include "platform/sleep.h"
#include "platform/stop_request.h"
#include "probe/probe_session.h"
#include "probe/result_words.h"
#include "probe/usb/usb_api.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

namespace qz::probe {

namespace {
bool IsHid() {
    return Session().usbType == 0;
}

// The probe library's console output, as the bulk transport's.
void Say(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
}
// The DAP_Info packet-size answer: echo, length 2, the size low byte first.
uint16_t PacketSizeOf(std::span<const uint8_t> reply) {
    if (reply.size() < 4 || reply[1] != 2)
        return 0;
    return static_cast<uint16_t>(reply[2] | reply[3] << 8);
}

// The DAP_Info packet-count answer: echo, length 1, the count.
uint8_t PacketCountOf(std::span<const uint8_t> reply) {
    if (reply.size() < 3 || reply[1] != 1)
        return 0;
    return reply[2];
}

}  // namespace

DeviceOper::~DeviceOper() {
    ReleaseResources();
}

void DeviceOper::UserSetBuf(int) {
    ProbeSession& s = Session();
    USBHandler* handler = s.usbHandler.get();
    s.inReportLength = handler ? handler->GetInReportLength() : 0;
    s.outReportLength = handler ? handler->GetOutReportLength() : 0;
    s.featureReportLength = handler ? handler->GetFeatureReportLength() : 0;
    // The in buffer holds a whole read: a HID input report, or a full 512-byte bulk packet.
    const size_t readLength = handler ? handler->ReadLength() : 0;
    s.inBuffer.assign(std::max(static_cast<size_t>(std::max(s.inReportLength, 0)), readLength), 0);
    s.outBuffer.assign(static_cast<size_t>(std::max(s.outReportLength, 0)), 0);
    s.featureBuffer.assign(static_cast<size_t>(std::max(s.featureReportLength, 0)), 0);
    s.lastReadCount = 0;
    s.dapPacketSize = 0;
    s.dapPacketCount = 0;
    s.repliesDue.clear();
    s.replyOutstanding = true;  // whatever an earlier session left in the probe is stale
    s.resyncNeeded = false;
    s.probeSilent = false;
    s.debug.ClearLinks();
    s.debug.apCache.Forget();
}

void DeviceOper::ReleaseResources() {
    ProbeSession& s = Session();
    s.CloseOpenDevice();
    s.inBuffer.clear();
    s.outBuffer.clear();
    s.featureBuffer.clear();
    s.lastReadCount = 0;
    s.repliesDue.clear();
}

bool DeviceOper::ReportLengthsUsable() const {
    const ProbeSession& s = Session();
    if (s.usbType != 0)
        return true;  // bulk lengths are fixed
    auto inRange = [](int n) { return n >= kMinHidReportLength && n <= kMaxHidReportLength; };
    return inRange(s.inReportLength) && inRange(s.outReportLength) && s.featureReportLength >= 0 &&
           s.featureReportLength <= kMaxHidReportLength;
}

uint32_t DeviceOper::HID_Dev_Open(int index) {
    ProbeSession& s = Session();
    if (!s.usbHandler)
        return kResultOpenFailed;
    // Opening again (this probe or another) first releases the handle still open.
    s.CloseOpenDevice();
    const int device = s.usbHandler->Resolve(index);
    if (device < 0 || device >= kDeviceIndexCount)
        return kResultOpenFailed;
    const std::string serial = s.serialTable[static_cast<size_t>(device)].data();
    // Claimed before anything is sent, so another program's session is never disturbed.
    if (!s.claim.Take(serial, ActiveBusName())) {
        Say(s.claim.Problem() + "\n");
        return kResultOpenFailed;
    }
    if (!s.usbHandler->OpenDevice(index) && (s.usbHandler->OpenRefused() || !OpenAfterRescan(serial))) {
        s.claim.Release();
        return kResultOpenFailed;
    }
    s.deviceOpen = true;
    s.openDeviceIndex = s.currentDeviceIndex;
    UserSetBuf(s.currentDeviceIndex);
    if (!ReportLengthsUsable()) {
        // Too small to frame a command, or larger than any reply buffer: refuse the device.
        ReleaseResources();
        return kResultOpenFailed;
    }
    for (uint8_t id : {kInfoVendor, kInfoProduct, kInfoPacketSize, kInfoPacketCount}) {
        uint8_t answer[kMaxHidReportLength] = {};
        size_t count = 0;
        const uint32_t r = Read_HIDDev_Info(id, answer, sizeof(answer), count);
        if (r != kResultOk)
            return r;
        if (id == kInfoPacketSize)
            s.dapPacketSize = PacketSizeOf(Reply());
        if (id == kInfoPacketCount)
            s.dapPacketCount = PacketCountOf(Reply());
    }
    Get_DAP_HostStatus(0, 1);
    return kResultOk;
}

bool DeviceOper::OpenAfterRescan(const std::string& serial) {
    ProbeSession& s = Session();
    if (serial.empty())
        return false;
    if (HID_Dev_Detect() <= 0)
        return false;
    for (int i = 0; i < kDeviceIndexCount; ++i) {
        if (s.usbHandler->IsListed(i) && serial == s.serialTable[static_cast<size_t>(i)].data()) {
            s.currentDeviceIndex = i;
            return s.usbHandler->OpenDevice(i) != 0;
        }
    }
    return false;
}

uint32_t DeviceOper::HID_Dev_Close() {
    ProbeSession& s = Session();
    if (!s.usbHandler)
        return kResultOk;
    if (s.usbType != 0) {
        s.CloseOpenDevice();
        return kResultOk;
    }
    if (s.outBuffer.empty()) {
        s.CloseOpenDevice();
        return kResultOk;
    }
    uint32_t result = kResultOk;
    if (s.deviceOpen) {
        // DAP_Disconnect, then the connect indicator off: one packet.
        const uint8_t closing[] = {kDapExecuteCommands, 2, kDapDisconnect, kDapHostStatus, 0, 0};
        result = Transfer(closing);
    }
    // Released on every path, so reconnecting thousands of times leaks no handle.
    s.CloseOpenDevice();
    return result;
}

void DeviceOper::DrainStaleReplies() {
    ProbeSession& s = Session();
    // A HID read without waiting costs nothing. libusb has no such read (a time-out of 0 waits
    // for ever), so bulk drains only when an earlier reply may still be on its way.
    if (!IsHid() && !s.replyOutstanding)
        return;
    for (int i = 0; i < kMaxStaleReplies; ++i) {
        size_t count = 0;
        if (!s.usbHandler->ReadDevice(s.inBuffer.data(), s.inBuffer.size(), count, kNoWait) || count == 0)
            break;
    }
}

uint32_t DeviceOper::SendBuffer(size_t bulkLength) {
    ProbeSession& s = Session();
    if (s.outBuffer.empty() || s.inBuffer.empty() || !s.usbHandler)
        return kResultWriteFailed;
    if (s.probeSilent)
        return kResultNoReply;
    if (s.repliesDue.empty()) {
        if (s.resyncNeeded) {
            if (uint32_t w = Resync())
                return w;
        } else {
            DrainStaleReplies();
        }
    }
    const size_t writeLength = IsHid() ? s.outBuffer.size() : std::min(bulkLength, s.outBuffer.size());
    s.replyOutstanding = true;
    if (!s.usbHandler->WriteDevice(s.outBuffer.data(), writeLength))
        return kResultWriteFailed;
    const size_t at = IsHid() ? 1 : 0;
    const size_t requestLength = IsHid() ? s.outBuffer.size() - 1 : writeLength;
    s.repliesDue.push_back(ExpectedReplyOf(std::span<const uint8_t>(s.outBuffer).subspan(at, requestLength)));
    platform::SleepMs(0);
    return kResultOk;
}

uint32_t DeviceOper::ReadReply() {
    ProbeSession& s = Session();
    const size_t readLength = std::min(s.usbHandler->ReadLength(), s.inBuffer.size());
    for (int i = 0; i < kReplyReads; ++i) {
        // Cleared before each read, so no byte of an earlier reply is ever taken for this one.
        std::fill(s.inBuffer.begin(), s.inBuffer.end(), 0);
        size_t count = 0;
        if (s.usbHandler->ReadDevice(s.inBuffer.data(), readLength, count, kReplyReadMs) && count > 0) {
            s.lastReadCount = std::min(count, readLength);
            return kResultOk;
        }
        // Short reads, so that a stop request (Ctrl-C, a progress dialog's Esc) ends a wait that
        // goes on at once; a reply that is there is still taken.
        if (platform::StopFlag().load()) {
            s.lastReadCount = 0;
            return kResultStopped;
        }
    }
    s.lastReadCount = 0;
    return kResultNoReply;
}

void DeviceOper::GiveUpReplies() {
    ProbeSession& s = Session();
    // The replies behind a missing or foreign one are stale now: waiting for each in turn would
    // multiply the bounded wait of a probe that left, and any of them may come late.
    s.repliesDue.clear();
    s.lastReadCount = 0;
    s.replyOutstanding = true;
    s.resyncNeeded = true;
}

uint32_t DeviceOper::Receive() {
    return ReceiveReply(true);
}

uint32_t DeviceOper::ReceiveReply(bool strict) {
    ProbeSession& s = Session();
    if (s.inBuffer.empty() || !s.usbHandler || s.repliesDue.empty())
        return kResultNoReply;
    const uint32_t r = ReadReply();
    if (r == kResultOk && s.repliesDue.front().Matches(Reply())) {
        s.repliesDue.pop_front();
        s.replyOutstanding = !s.repliesDue.empty();
        return kResultOk;
    }
    if (r == kResultOk && !strict) {
        // The raw exchange's caller judges its reply itself; the probe is brought back in step
        // before the next request all the same.
        const size_t count = s.lastReadCount;
        GiveUpReplies();
        s.lastReadCount = count;
        return kResultOk;
    }
    GiveUpReplies();
    return r == kResultOk ? kResultNoReply : r;
}

bool DeviceOper::WriteOwnRequest(std::span<const uint8_t> request) {
    ProbeSession& s = Session();
    std::vector<uint8_t> packet(IsHid() ? s.outBuffer.size() : request.size(), 0);
    const size_t at = IsHid() ? 1 : 0;
    if (packet.size() < at + request.size())
        return false;
    std::copy(request.begin(), request.end(), packet.begin() + static_cast<std::ptrdiff_t>(at));
    return s.usbHandler->WriteDevice(packet.data(), packet.size()) != 0;
}

uint32_t DeviceOper::Resync() {
    ProbeSession& s = Session();
    // DAP_TransferAbort ends a transfer the probe may still be retrying (it has no reply); the
    // DAP_Info behind it marks where the stale replies end.
    const uint8_t abort[] = {kDapTransferAbort};
    const uint8_t marker[] = {kDapInfo, kInfoPacketCount};
    if (!WriteOwnRequest(abort) || !WriteOwnRequest(marker))
        return kResultWriteFailed;
    for (int dropped = 0; dropped < kMaxResyncReplies; ++dropped) {
        const uint32_t r = ReadReply();
        if (r != kResultOk) {
            // A whole wait without a reply to the marker: the probe answers nothing.
            s.probeSilent = r == kResultNoReply;
            return r;
        }
        const std::span<const uint8_t> reply = Reply();
        if (reply.size() >= 3 && reply[0] == kDapInfo && reply[1] == 1) {
            s.lastReadCount = 0;
            s.resyncNeeded = false;
            s.replyOutstanding = false;
            return kResultOk;
        }
    }
    s.lastReadCount = 0;
    return kResultNoReply;
}

void DeviceOper::ReceiveDue() {
    while (!Session().repliesDue.empty() && Receive() == kResultOk) {
    }
}

uint32_t DeviceOper::Exchange(size_t bulkLength) {
    ReceiveDue();
    if (uint32_t w = SendBuffer(bulkLength))
        return w;
    return ReceiveReply(false);
}

uint32_t DeviceOper::Send(std::span<const uint8_t> request) {
    ProbeSession& s = Session();
    if (s.outBuffer.empty())
        return kResultWriteFailed;
    const size_t room = IsHid() ? s.outBuffer.size() - 1 : s.outBuffer.size();
    if (request.size() > room)
        return kResultWriteFailed;
    std::fill(s.outBuffer.begin(), s.outBuffer.end(), 0);
    std::copy(request.begin(), request.end(), s.outBuffer.begin() + (IsHid() ? 1 : 0));
    return SendBuffer(request.size());
}

uint32_t DeviceOper::Transfer(std::span<const uint8_t> request) {
    ReceiveDue();
    if (uint32_t w = Send(request))
        return w;
    return Receive();
}

std::span<const uint8_t> DeviceOper::Reply() const {
    const ProbeSession& s = Session();
    const size_t count = std::min(s.lastReadCount, s.inBuffer.size());
    if (IsHid()) {
        if (count < 1)
            return {};
        return std::span<const uint8_t>(s.inBuffer.data() + 1, count - 1);
    }
    return std::span<const uint8_t>(s.inBuffer.data(), count);
}

uint32_t DeviceOper::Read_HIDDev_Info(uint8_t id, uint8_t* buffer, size_t capacity, size_t& count) {
    count = 0;
    const uint8_t request[] = {kDapInfo, id};
    const uint32_t r = Transfer(request);
    if (r != kResultOk)
        return r;
    const ProbeSession& s = Session();
    count = std::min({s.lastReadCount, s.inBuffer.size(), capacity});
    if (buffer)
        std::memcpy(buffer, s.inBuffer.data(), count);
    return kResultOk;
}

uint32_t DeviceOper::Get_DAP_HostStatus(uint8_t type, uint8_t status) {
    const uint8_t request[] = {kDapHostStatus, type, status};
    return Transfer(request);
}

int DeviceOper::HID_Dev_Detect() {
    ProbeSession& s = Session();
    s.usbHandler = std::make_unique<USBHandler>();
    return s.usbHandler->ScanDevices();
}

uint32_t DeviceOper::QZ_DAP_Identify(int kind, uint8_t* out, int32_t length) {
    ProbeSession& s = Session();
    if (kind != 2 || !s.usbHandler)
        return kResultMissing;
    uint16_t vendorId = 0, productId = 0;
    if (!s.usbHandler->GetDeviceIds(vendorId, productId))
        return kResultMissing;
    const int32_t n = std::clamp<int32_t>(length, 0, 2);
    if (n > 0 && out == nullptr)
        return kResultMissing;
    if (n > 0)
        out[0] = static_cast<uint8_t>(productId);
    if (n > 1)
        out[1] = static_cast<uint8_t>(productId >> 8);
    return kResultOk;
}

uint32_t DeviceOper::HID_Dev_Commands(int32_t count, uint8_t** requests, const int32_t* requestLengths,
                                      uint8_t** replies, int32_t* replyLengths) {
    if (count < 0)
        return kResultBadArgument;
    if (count == 0)
        return kResultOk;
    if (!requests || !requestLengths || !replies || !replyLengths)
        return kResultBadArgument;
    // Checked before anything is sent, so a refused list sends nothing.
    for (int32_t i = 0; i < count; ++i) {
        if (requestLengths[i] < 0 || (requestLengths[i] > 0 && requests[i] == nullptr) ||
            replies[i] == nullptr) {
            return kResultBadArgument;
        }
    }
    ProbeSession& s = Session();
    if (s.outBuffer.empty())
        return kResultWriteFailed;
    for (int32_t i = 0; i < count; ++i) {
        std::fill(s.outBuffer.begin(), s.outBuffer.end(), 0);
        const size_t limit = s.outBuffer.size() - 1;
        const size_t n = std::min(static_cast<size_t>(requestLengths[i]), limit);
        if (n > 0)
            std::memcpy(s.outBuffer.data() + (IsHid() ? 1 : 0), requests[i], n);
        const uint32_t r = Exchange(n);
        if (r != kResultOk)
            return r;
        const std::span<const uint8_t> reply = Reply();
        const uint8_t status = reply.size() > 1 ? reply[1] : 0;
        if (status != 0)
            return status;
        // Never more than was received, and never more than a transport's largest reply.
        const size_t copy = std::min(reply.size(), kMaxReplyLength);
        if (copy > 0)
            std::memcpy(replies[i], reply.data(), copy);
        replyLengths[i] = static_cast<int32_t>(copy);
    }
    return kResultOk;
}

}  // namespace qz::probe
