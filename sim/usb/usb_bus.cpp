/*
 * Answers the virtual bus's messages: Handle picks the operation, and the answer carries a status,
 * with results in the header's arguments or the payload. Open turns a device id into a handle tied
 * to one connection, and claims, transfers and string requests then go through that handle. A
 * device that has left stays in the list, marked as left, so its handles still resolve and the
 * caller learns that it is gone. A write or read may make a probe leave; its successor then joins
 * as a new device with a new id, and the client must list and open it afresh.
 */
#include "sim/usb/usb_bus.h"

#include <algorithm>

namespace qz::sim {

namespace {

// libusb's codes, which the client hands on unchanged.
constexpr int32_t kLibusbErrorIo = -1;
constexpr int32_t kLibusbErrorOther = -99;

vusb::Message Reply(const vusb::Message& request, vusb::Status status) {
    vusb::Message m;
    m.header.op = request.header.op;
    m.header.transport = request.header.transport;
    m.header.status = status;
    return m;
}

vusb::Message Reply(vusb::Op op, vusb::Status status) {
    vusb::Message m;
    m.header.op = op;
    m.header.status = status;
    return m;
}

}  // namespace

UsbBus::UsbBus(const Scenario& scenario, PacketTrace* trace) : faults_(scenario.bus), trace_(trace) {
    for (const ProbeSpec& spec : scenario.probes)
        AddProbe(spec);
}

// Ids come from a rising counter and are not handed out again, so a handle to a probe that left
// cannot reach its successor.
uint32_t UsbBus::AddProbe(const ProbeSpec& spec) {
    const uint32_t id = nextDeviceId_++;
    devices_.push_back(std::make_unique<SimUsbDevice>(id, spec));
    // The maker gets the finished device, so it can choose a model by its spec. Probes that come
    // back after a restart pass here too and are timed like the first ones.
    if (replyTiming_)
        devices_.back()->TimeReplies(replyTiming_(*devices_.back()));
    return id;
}

// The maker is kept for probes added later; an empty one returns the present devices to untimed
// replies.
void UsbBus::TimeReplies(ReplyTimingMaker maker) {
    replyTiming_ = std::move(maker);
    for (auto& d : devices_)
        d->TimeReplies(replyTiming_ ? replyTiming_(*d) : nullptr);
}

bool UsbBus::RemoveProbe(const std::string& serial) {
    SimUsbDevice* device = FindBySerial(serial);
    if (device == nullptr)
        return false;
    // Only marks the device: its handles stay, and their next transfer reports NoDevice. Nothing
    // comes back in its place, as no successor was set.
    device->Leave();
    return true;
}

// Returns a snapshot, so a caller may add probes while walking it: when `devices_` grows, the
// owning pointers move but the devices themselves stay put.
std::vector<SimUsbDevice*> UsbBus::Devices() {
    std::vector<SimUsbDevice*> present;
    for (auto& d : devices_) {
        if (!d->HasLeft())
            present.push_back(d.get());
    }
    return present;
}

std::vector<SimUsbDevice*> UsbBus::AllDevices() {
    std::vector<SimUsbDevice*> all;
    for (auto& d : devices_)
        all.push_back(d.get());
    return all;
}

// Skips devices that left, so after a restart under the same serial this finds the returned probe
// and not the old one.
SimUsbDevice* UsbBus::FindBySerial(const std::string& serial) {
    for (SimUsbDevice* d : Devices()) {
        if (d->Spec().serial == serial)
            return d;
    }
    return nullptr;
}

// Finds devices that left as well; callers that need a present one must test HasLeft themselves.
SimUsbDevice* UsbBus::FindById(uint32_t id) {
    for (auto& d : devices_) {
        if (d->Id() == id)
            return d.get();
    }
    return nullptr;
}

// A handle of another connection is treated like an unknown one, so one client cannot use or close
// what another opened.
SimUsbDevice* UsbBus::DeviceOf(uint32_t connection, uint32_t handle, OpenHandle** out) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.connection != connection)
        return nullptr;
    if (out)
        *out = &it->second;
    return FindById(it->second.deviceId);
}

// Claims are stored in the handles, so they end here too and another connection can claim the
// interface.
void UsbBus::DropConnection(uint32_t connection) {
    std::erase_if(handles_, [&](const auto& item) { return item.second.connection == connection; });
}

vusb::Message UsbBus::Handle(uint32_t connection, const vusb::Message& request) {
    switch (request.header.op) {
        case vusb::Op::UsbInit: {
            vusb::Message m =
                Reply(request, faults_.libusbInitFails ? vusb::Status::Error : vusb::Status::Ok);
            // The negative code travels as its unsigned bit pattern: -99 is sent as 4294967197,
            // and the client casts it back.
            if (faults_.libusbInitFails)
                m.header.arg0 = static_cast<uint32_t>(kLibusbErrorOther);
            return m;
        }
        case vusb::Op::ListDevices:
            return ListDevices(request.header.transport);
        case vusb::Op::Open:
            return Open(connection, request.header.id);
        case vusb::Op::Close:
            return Close(connection, request.header.id);
        case vusb::Op::Claim:
            return Claim(connection, request.header.id);
        case vusb::Op::HidWrite:
            return Write(connection, request, true);
        case vusb::Op::BulkOut:
            return Write(connection, request, false);
        case vusb::Op::HidRead:
            return Read(connection, request, true);
        case vusb::Op::BulkIn:
            return Read(connection, request, false);
        case vusb::Op::StringDescriptor:
            return StringDescriptor(connection, request);
        case vusb::Op::DeviceDescriptor:
            return DeviceDescriptor(request.header.id);
    }
    return Reply(request, vusb::Status::InvalidParam);
}

vusb::Message UsbBus::ListDevices(vusb::Transport transport) {
    vusb::Message m = Reply(vusb::Op::ListDevices, vusb::Status::Ok);
    m.header.transport = transport;
    // This fault strikes the bulk listing only; a HID listing still succeeds.
    if (transport == vusb::Transport::Bulk && faults_.deviceListFails) {
        m.header.status = vusb::Status::Error;
        m.header.arg0 = static_cast<uint32_t>(kLibusbErrorIo);
        return m;
    }
    // An armed probe the user has since plugged in again with its key held is its bootloader now.
    for (SimUsbDevice* d : Devices()) {
        // Needs its own pass before the listing: TakeKeyPowerUp marks the old probe as left and
        // AddProbe appends the new one, so the second call of Devices() sees the exchange.
        if (std::shared_ptr<const ProbeSpec> back = d->TakeKeyPowerUp())
            AddProbe(*back);
    }
    for (SimUsbDevice* d : Devices()) {
        const vusb::DeviceRecord record = d->Record();
        if (record.transport != transport)
            continue;
        // Asked after the transport test, so only listings of the device's own transport count
        // down. Hidden for 2, it is absent from two such listings and appears in the third.
        if (d->SkipThisListing())
            continue;  // still coming back after a restart
        // Ends the list at the first record that does not fit; the status stays Ok and later
        // devices are left out, even shorter ones.
        if (m.payload.size() + vusb::kDeviceRecordFixedBytes + record.serial.size() > vusb::kMaxPayload)
            break;
        vusb::EncodeDevice(m.payload, record);
    }
    return m;
}

vusb::Message UsbBus::Open(uint32_t connection, uint32_t deviceId) {
    vusb::Message m = Reply(vusb::Op::Open, vusb::Status::Ok);
    SimUsbDevice* device = FindById(deviceId);
    if (device == nullptr || device->HasLeft()) {
        m.header.status = vusb::Status::NoDevice;
        return m;
    }
    if (device->Spec().faults.openFails) {
        m.header.status = vusb::Status::Access;
        return m;
    }
    const uint32_t handle = nextHandle_++;
    // Opening does not claim, and several handles may be open on one device at once.
    handles_[handle] = OpenHandle{connection, deviceId, false};
    m.header.arg0 = handle;
    TraceNote(connection, *device, "device opened");
    return m;
}

vusb::Message UsbBus::DeviceDescriptor(uint32_t deviceId) {
    vusb::Message m = Reply(vusb::Op::DeviceDescriptor, vusb::Status::Ok);
    SimUsbDevice* device = FindById(deviceId);
    if (device == nullptr || device->HasLeft()) {
        m.header.status = vusb::Status::NoDevice;
        return m;
    }
    // The request names a device and not a handle, so a handle of any connection makes the device
    // count as open.
    const bool open = std::any_of(handles_.begin(), handles_.end(),
                                  [&](const auto& item) { return item.second.deviceId == deviceId; });
    const ProbeFaults& faults = device->Spec().faults;
    if (open && faults.productIdUnreadable) {
        m.header.status = vusb::Status::Error;
        return m;
    }
    const vusb::DeviceRecord record = device->Record();
    m.header.arg0 = record.vendorId;
    // With such a fault the listing shows the spec's product id, while this answer changes as soon
    // as someone opens the device.
    m.header.arg1 = open && faults.productIdWhileOpen ? *faults.productIdWhileOpen : record.productId;
    return m;
}

vusb::Message UsbBus::Close(uint32_t connection, uint32_t handle) {
    auto it = handles_.find(handle);
    if (it == handles_.end() || it->second.connection != connection) {
        return Reply(vusb::Op::Close, vusb::Status::NotFound);
    }
    // Copied first, because erasing the entry invalidates `it`.
    const uint32_t deviceId = it->second.deviceId;
    handles_.erase(it);
    if (const SimUsbDevice* device = FindById(deviceId)) {
        TraceNote(connection, *device, "device closed");
    }
    return Reply(vusb::Op::Close, vusb::Status::Ok);
}

vusb::Message UsbBus::Claim(uint32_t connection, uint32_t handle) {
    OpenHandle* open = nullptr;
    SimUsbDevice* device = DeviceOf(connection, handle, &open);
    if (device == nullptr)
        return Reply(vusb::Op::Claim, vusb::Status::NotFound);
    if (device->HasLeft())
        return Reply(vusb::Op::Claim, vusb::Status::NoDevice);
    if (device->Spec().faults.claimFails)
        return Reply(vusb::Op::Claim, vusb::Status::Busy);
    // One interface, one owner: another handle that claimed it keeps it.
    for (const auto& [h, other] : handles_) {
        // Claiming again through the same handle succeeds, but a second handle is refused even
        // within one connection.
        if (h != handle && other.deviceId == device->Id() && other.claimed) {
            return Reply(vusb::Op::Claim, vusb::Status::Busy);
        }
    }
    open->claimed = true;
    return Reply(vusb::Op::Claim, vusb::Status::Ok);
}

SimUsbDevice* UsbBus::TransferDevice(uint32_t connection, const vusb::Message& request, bool hid,
                                     uint32_t bulkEndpoint, vusb::Message& reply) {
    SimUsbDevice* device = DeviceOf(connection, request.header.id);
    if (device == nullptr) {
        reply.header.status = vusb::Status::NotFound;
        return nullptr;
    }
    // Only bulk requests carry an endpoint in `arg0`; a HID read puts its length there, so the
    // endpoint must not be compared for HID.
    if (device->IsHid() != hid || (!hid && request.header.arg0 != bulkEndpoint)) {
        reply.header.status = vusb::Status::Pipe;
        return nullptr;
    }
    return device;
}

vusb::Message UsbBus::Write(uint32_t connection, const vusb::Message& request, bool hid) {
    vusb::Message m = Reply(request, vusb::Status::Ok);
    SimUsbDevice* device = TransferDevice(connection, request, hid, kBulkOutEndpoint, m);
    if (device == nullptr) {
        return m;
    }
    uint32_t accepted = 0;
    m.header.status = device->Write(request.payload, accepted);
    m.header.arg0 = accepted;
    // Runs before the answer goes out, so a client that lists the bus right after this write can
    // already meet the successor.
    AfterWrite(*device);
    if (m.header.status == vusb::Status::Ok) {
        // Records just the bytes the device took: a 64-byte bulk packet under the short-write
        // fault is traced as 63.
        Trace(connection, *device, TraceDirection::HostToProbe, ReadOutcome::Data,
              hid ? 0 : static_cast<int32_t>(request.header.arg1),
              std::vector<uint8_t>(request.payload.begin(), request.payload.begin() + accepted));
    }
    // Taken after the packet is traced, so notes follow the write that caused them.
    for (std::string& note : device->Firmware().TakeNotes()) {
        TraceNote(connection, *device, std::move(note));
    }
    return m;
}

void UsbBus::TraceNote(uint32_t connection, const SimUsbDevice& device, std::string note) {
    if (trace_ == nullptr)
        return;
    TraceRecord r = RecordHead(connection, device, TraceDirection::Note);
    r.note = std::move(note);
    trace_->Record(std::move(r));
}

vusb::Message UsbBus::Read(uint32_t connection, const vusb::Message& request, bool hid) {
    vusb::Message m = Reply(request, vusb::Status::Ok);
    SimUsbDevice* device = TransferDevice(connection, request, hid, kBulkInEndpoint, m);
    if (device == nullptr) {
        return m;
    }
    // A bulk read has its endpoint in `arg0`, so its length comes in `arg2`. The cap keeps the
    // answer within one message's payload.
    const size_t asked = std::min<size_t>(hid ? request.header.arg0 : request.header.arg2, vusb::kMaxPayload);
    // The time-out travels unsigned: 4294967295 becomes -1, which waits for ever.
    const auto timeoutMs = static_cast<int32_t>(request.header.arg1);
    // Tested before the device's own Read, so a read of an absent probe is neither counted nor
    // traced.
    if (device->HasLeft()) {
        m.header.status = vusb::Status::NoDevice;
        return m;
    }
    DeviceRead read = device->Read(asked, timeoutMs);
    // The bytes are copied here because the answer below still needs them and moves them out.
    Trace(connection, *device, TraceDirection::ProbeToHost, read.outcome, timeoutMs, read.bytes);
    // A read makes room for requests that waited in the endpoint; they run now.
    AfterWrite(*device);
    for (std::string& note : device->Firmware().TakeNotes()) {
        TraceNote(connection, *device, std::move(note));
    }
    switch (read.outcome) {
        case ReadOutcome::Data:
            m.payload = std::move(read.bytes);
            break;
        case ReadOutcome::Nothing:
            m.header.status = vusb::Status::Nothing;
            break;
        case ReadOutcome::Timeout:
            m.header.status = vusb::Status::Timeout;
            break;
        case ReadOutcome::Error:
            // The read hook may take the probe off the bus after the check above, so the flag is
            // asked again to tell a departure from a scenario's read error.
            m.header.status = device->HasLeft() ? vusb::Status::NoDevice : vusb::Status::Error;
            break;
        case ReadOutcome::Overflow:
            m.header.status = vusb::Status::Overflow;
            break;
    }
    return m;
}

vusb::Message UsbBus::StringDescriptor(uint32_t connection, const vusb::Message& request) {
    vusb::Message m = Reply(request, vusb::Status::Ok);
    SimUsbDevice* device = DeviceOf(connection, request.header.id);
    if (device == nullptr) {
        m.header.status = vusb::Status::NotFound;
        return m;
    }
    if (device->HasLeft()) {
        m.header.status = vusb::Status::NoDevice;
        return m;
    }
    if (request.header.arg0 != kSerialStringIndex || device->Spec().faults.serialUnreadable) {
        m.header.status = vusb::Status::Pipe;  // the device stalls the request
        return m;
    }
    const std::string& serial = device->Spec().serial;
    // The payload is the serial's plain bytes without a terminator: 12 characters asked for with a
    // limit of 8 give the first 8.
    const size_t n = std::min<size_t>(serial.size(), request.header.arg1);
    m.payload.assign(serial.begin(), serial.begin() + static_cast<std::ptrdiff_t>(n));
    return m;
}

void UsbBus::Trace(uint32_t connection, SimUsbDevice& device, TraceDirection direction, ReadOutcome outcome,
                   int32_t timeoutMs, std::vector<uint8_t> bytes) {
    if (trace_ == nullptr)
        return;
    TraceRecord r = RecordHead(connection, device, direction);
    r.outcome = outcome;
    r.timeoutMs = timeoutMs;
    r.bytes = std::move(bytes);
    trace_->Record(std::move(r));
}

// Leaves the sequence unset, since PacketTrace numbers the record under its lock. The serial comes
// from the spec, so it is traced even when the host cannot read it.
TraceRecord UsbBus::RecordHead(uint32_t connection, const SimUsbDevice& device, TraceDirection direction) {
    TraceRecord r;
    r.connection = connection;
    r.deviceId = device.Id();
    r.serial = device.Spec().serial;
    r.transport = device.Spec().transport;
    r.direction = direction;
    return r;
}

void UsbBus::AfterWrite(SimUsbDevice& device) {
    // A probe that left comes back as what its scenario says (e.g. its bootloader).
    if (std::shared_ptr<const ProbeSpec> back = device.TakeReturnAs()) {
        const uint32_t id = AddProbe(*back);
        // The lookup cannot fail, as the id was added just above. `device` also stays valid while
        // the list grows. A count of 0 lets the successor appear in the next listing.
        FindById(id)->HideForListings(device.ReturnAfterListings());
    }
}

}  // namespace qz::sim
