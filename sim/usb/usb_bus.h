// The virtual USB bus: the probes present, the handles the host processes hold on them, and
// the operations of the bus protocol (vusb/vusb_protocol.h). Probes may leave the bus and
// others arrive (re-enumeration). Not thread-safe: the simulator serialises access.
#pragma once

#include "sim/scenario/scenario.h"
#include "sim/trace/packet_trace.h"
#include "sim/usb/sim_usb_device.h"
#include "vusb/vusb_protocol.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace qz::sim {

class UsbBus {
public:
    UsbBus(const Scenario& scenario, PacketTrace* trace);

    // Answers one request of a host connection.
    vusb::Message Handle(uint32_t connection, const vusb::Message& request);
    // A host connection went away: its handles close.
    void DropConnection(uint32_t connection);

    // Plugs a probe in; returns its device id.
    uint32_t AddProbe(const ProbeSpec& spec);
    // Unplugs the present probe with this serial; false when there is none.
    bool RemoveProbe(const std::string& serial);

    // Present probes in bus order.
    std::vector<SimUsbDevice*> Devices();
    // Every device made so far, those that left the bus included (tests).
    std::vector<SimUsbDevice*> AllDevices();
    SimUsbDevice* FindBySerial(const std::string& serial);
    SimUsbDevice* FindById(uint32_t id);

    // Makes the clock of each probe's replies, present and to come (reply_timing.h): the timed
    // mode a benchmark turns on. Without it every reply is readable at once.
    using ReplyTimingMaker = std::function<std::unique_ptr<ReplyTiming>(const SimUsbDevice&)>;
    void TimeReplies(ReplyTimingMaker maker);

    size_t OpenHandleCount() const { return handles_.size(); }
    BusFaults& Faults() { return faults_; }

private:
    struct OpenHandle {
        uint32_t connection;
        uint32_t deviceId;
        bool claimed;
    };

    vusb::Message ListDevices(vusb::Transport transport);
    vusb::Message Open(uint32_t connection, uint32_t deviceId);
    vusb::Message Close(uint32_t connection, uint32_t handle);
    vusb::Message Claim(uint32_t connection, uint32_t handle);
    vusb::Message Write(uint32_t connection, const vusb::Message& request, bool hid);
    vusb::Message Read(uint32_t connection, const vusb::Message& request, bool hid);
    vusb::Message StringDescriptor(uint32_t connection, const vusb::Message& request);
    vusb::Message DeviceDescriptor(uint32_t deviceId);
    // The device behind a handle of this connection, or null.
    SimUsbDevice* DeviceOf(uint32_t connection, uint32_t handle, OpenHandle** out = nullptr);
    // The device a transfer goes to: behind the request's handle, of the transfer's kind (HID, or
    // bulk on `bulkEndpoint`). Null, with the reply's status NotFound or Pipe, otherwise.
    SimUsbDevice* TransferDevice(uint32_t connection, const vusb::Message& request, bool hid,
                                 uint32_t bulkEndpoint, vusb::Message& reply);
    void AfterWrite(SimUsbDevice& device);
    // A remark in the trace (no bytes) about `device`.
    void TraceNote(uint32_t connection, const SimUsbDevice& device, std::string note);
    void Trace(uint32_t connection, SimUsbDevice& device, TraceDirection direction, ReadOutcome outcome,
               int32_t timeoutMs, std::vector<uint8_t> bytes);
    // The fields every record about `device` carries.
    static TraceRecord RecordHead(uint32_t connection, const SimUsbDevice& device, TraceDirection direction);

    BusFaults faults_;
    PacketTrace* trace_;
    std::vector<std::unique_ptr<SimUsbDevice>> devices_;  // gone probes stay for their handles
    std::map<uint32_t, OpenHandle> handles_;
    uint32_t nextDeviceId_ = 1;
    uint32_t nextHandle_ = 1;
    ReplyTimingMaker replyTiming_;
};

}  // namespace qz::sim
