// The probe library's module state: one instance per process, as the exports see it. The
// library serves one probe at a time and is called from one thread at a time.
#pragma once

#include "platform/lock_file.h"
#include "probe/debug_session.h"
#include "probe/link_record.h"
#include "probe/probe_claim.h"
#include "probe/reply_match.h"
#include "probe/usb_handler.h"
#include "probe/usb_transport.h"

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

namespace qz::probe {

class DeviceOper;
class QZDap_Core;

// Name of the cross-process lock that serialises raw exchanges and probe close.
inline constexpr const char* kProbeMutexName = "Bezafg";

struct ProbeSession {
    ProbeSession();
    ~ProbeSession();

    platform::LockFile ProbeMutex;
    std::unique_ptr<USBHandler> usbHandler;
    std::unique_ptr<DeviceOper> deviceOper;
    // Entries 0-9 HID probes, 10-19 bulk probes; each NUL-terminated.
    std::array<std::array<char, kSerialTextSize>, kDeviceIndexCount> serialTable{};
    int hidCount = 0;  // probes listed by the last scan
    int bulkCount = 0;
    int currentDeviceIndex = 0;
    int usbType = 0;           // 0 HID, 1 bulk: the transport of the device opened last
    bool deviceOpen = false;   // a device is open and not closed since
    int openDeviceIndex = -1;  // the index it was opened as
    ProbeClaim claim;          // held from the open until the device is closed

    // Report lengths of the open device (HID: including the report-id byte) and one buffer each.
    int featureReportLength = 0;
    int outReportLength = 0;
    int inReportLength = 0;
    std::vector<uint8_t> featureBuffer;
    std::vector<uint8_t> outBuffer;
    std::vector<uint8_t> inBuffer;  // holds the last reply as read
    size_t lastReadCount = 0;       // bytes the last reply brought
    uint16_t dapPacketSize = 0;     // DAP_Info packet size of the open probe; 0 when not reported
    uint8_t dapPacketCount = 0;     // DAP_Info packet count of the open probe; 0 when not reported
    // The requests written whose replies were not read yet, oldest first, as their replies must look.
    std::deque<ExpectedReply> repliesDue;
    // A reply may still be on its way: a request was written (or the device just opened) and
    // its reply not taken. Stale input is drained before the next request.
    bool replyOutstanding = false;
    // A reply was given up on, was not its request's, or its wait was stopped: replies may arrive
    // out of step, so the next request first brings the probe back in step (DeviceOper).
    bool resyncNeeded = false;
    // The probe answered nothing, not even the request that brings it back in step: every request
    // fails at once until the device is opened again.
    bool probeSilent = false;

    // Link records, wire kind, current AP, cached CSW and the JTAG chain table (debug layers).
    DebugSession debug;
    int debugMode = 0;

    // The debug back end (a QZDap_Core or a derived class), owned type-erased so this state
    // needs no back-end header. Set it with SetBackEnd; DeleteBackEnd drops it.
    QZDap_Core* backEnd = nullptr;
    std::shared_ptr<void> backEndOwner;

    template <class T>
    void SetBackEnd(std::unique_ptr<T> backEndObject) {
        backEnd = backEndObject.get();
        backEndOwner = std::shared_ptr<T>(std::move(backEndObject));
    }
    void DeleteBackEnd() {
        backEnd = nullptr;
        backEndOwner.reset();
    }

    // Releases the open device's handle and its claim; nothing is sent.
    void CloseOpenDevice();
};

ProbeSession& Session();

}  // namespace qz::probe
