/*
 * Finds HID probes whose ids match a product table, then opens, reads, writes and closes them by
 * index through the given HID API. A scan fills the slots from 0 without gaps and puts each serial
 * at the same index of the session's serial table, so one index names a probe in both. Later calls
 * look their slot up through SlotAt. An index holds its meaning only until the next scan, which
 * closes the open handles and refills the slots.
 */
#include "probe/hid_control.h"
#include "probe/open_refusal.h"
#include "probe/probe_session.h"

#include <cerrno>
#include <cstring>

namespace qz::probe {

std::string SerialToText(const std::wstring& serial) {
    std::string text;
    for (wchar_t c : serial)
        text += (c >= 0 && c < 0x80) ? static_cast<char>(c) : '?';
    return text;
}

HID_Control::HID_Control(const HidApi& api, uint16_t probeVendorId)
    : api_(api), probeVendorId_(probeVendorId) {}

HID_Control::~HID_Control() {
    HID_Init();
    FreeDevicePaths();
}

// Null for an index outside 0 to count_ - 1 or a slot without a path; callers turn that into 0 or
// false.
HID_Control::Slot* HID_Control::SlotAt(int index) {
    if (index < 0 || index >= count_ || slots_[static_cast<size_t>(index)].path.empty())
        return nullptr;
    return &slots_[static_cast<size_t>(index)];
}

void HID_Control::HID_Init() {
    count_ = 0;
    for (Slot& s : slots_) {
        // The slot holds the handle, so it must be closed before the slot is overwritten.
        if (s.handle)
            api_.Close(s.handle);
        s = Slot{};
    }
}

void HID_Control::FreeDevicePaths() {
    for (Slot& s : slots_)
        s.path.clear();
}

int HID_Control::EnumDevices() {
    HID_Init();
    ProbeSession& session = Session();
    for (const HidDeviceInfo& info : api_.Enumerate()) {
        // Tested before a slot is written, so surplus probes are ignored rather than stored past
        // the limit.
        if (count_ >= kMaxProbesPerTransport)
            break;
        bool matches = false;
        for (const HidProductRow& row : kHidProductTable) {
            const uint16_t vid = row.probeVendor ? probeVendorId_ : row.vendorId;
            if (info.vendorId == vid && info.productId == row.productId) {
                matches = true;
                break;
            }
        }
        // A probe whose serial cannot be read is skipped, as one whose parent id cannot be.
        if (!matches || !info.serialReadable || info.path.empty())
            continue;
        const std::string serial = SerialToText(info.serialNumber);
        auto& entry = session.serialTable[static_cast<size_t>(count_)];
        // Zero-filled first and copied one byte short of the entry's size, so a long serial is cut
        // but still ends in a zero.
        entry.fill(0);
        std::memcpy(entry.data(), serial.data(), std::min(serial.size(), entry.size() - 1));
        Slot& slot = slots_[static_cast<size_t>(count_)];
        slot.path = info.path;
        slot.vendorId = info.vendorId;
        slot.productId = info.productId;
        slot.inLength = info.inputReportLength;
        slot.outLength = info.outputReportLength;
        slot.featureLength = info.featureReportLength;
        ++count_;
    }
    return count_;
}

int HID_Control::Open(int index) {
    Slot* slot = SlotAt(index);
    if (slot == nullptr)
        return 0;
    // A reconnect must not leak the handle of the previous open.
    if (slot->handle)
        api_.Close(slot->handle);
    // Cleared so that an EACCES left by an earlier call is not taken for a refusal of this open.
    errno = 0;
    slot->handle = api_.OpenPath(slot->path.c_str());
    if (slot->handle == nullptr && errno == EACCES)
        NotePermissionRefused(slot->path);
    return slot->handle ? 1 : 0;
}

void HID_Control::Close(int index) {
    Slot* slot = SlotAt(index);
    if (slot == nullptr || slot->handle == nullptr)
        return;
    api_.Close(slot->handle);
    // With the handle null, a second Close does nothing and Read and Write return 0.
    slot->handle = nullptr;
}

int HID_Control::Read(int index, uint8_t* buffer, size_t length, size_t& count, int timeoutMs) {
    count = 0;
    Slot* slot = SlotAt(index);
    if (slot == nullptr || slot->handle == nullptr || length < 2)
        return 0;
    // hidapi hands the report without its id; the framing above keeps report id 0 in byte 0.
    const int n = api_.ReadTimeout(slot->handle, buffer + 1, length - 1, timeoutMs);
    if (n < 0)
        return 0;
    // A time-out gives n = 0 and still returns 1, with count left at 0. A 64-byte report gives
    // count 65, the id byte included.
    if (n > 0) {
        buffer[0] = 0;
        count = static_cast<size_t>(n) + 1;
    }
    return 1;
}

int HID_Control::Write(int index, const uint8_t* buffer, size_t length) {
    Slot* slot = SlotAt(index);
    if (slot == nullptr || slot->handle == nullptr)
        return 0;
    const int n = api_.Write(slot->handle, buffer, length);
    // A partial write counts as failure; the sign is tested first because a negative n would turn
    // into a huge size_t.
    return n >= 0 && static_cast<size_t>(n) == length ? 1 : 0;
}

int HID_Control::GetInReportLength(int index) {
    Slot* slot = SlotAt(index);
    return slot ? slot->inLength : 0;
}

int HID_Control::GetOutReportLength(int index) {
    Slot* slot = SlotAt(index);
    return slot ? slot->outLength : 0;
}

int HID_Control::GetFeatureReportLength(int index) {
    Slot* slot = SlotAt(index);
    return slot ? slot->featureLength : 0;
}

bool HID_Control::GetDeviceIds(int index, uint16_t& vendorId, uint16_t& productId) {
    Slot* slot = SlotAt(index);
    if (slot == nullptr)
        return false;
    vendorId = slot->vendorId;
    productId = slot->productId;
    return true;
}

}  // namespace qz::probe
