// One simulated probe on the virtual bus: its USB identity, the framing of its transport (HID
// reports or bulk packets), the reply queue and the scenario's read outcomes and faults. The
// packets themselves are answered by its ProbeFirmware.
#pragma once

#include "sim/firmware/bootloader_model.h"
#include "sim/firmware/probe_firmware.h"
#include "sim/scenario/scenario.h"
#include "sim/usb/reply_timing.h"
#include "vusb/vusb_protocol.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace qz::sim {

inline constexpr uint16_t kHidReportSize = 64;
inline constexpr uint16_t kBulkPacketSize = 512;
inline constexpr uint8_t kBulkOutEndpoint = 0x01;
inline constexpr uint8_t kBulkInEndpoint = 0x82;
inline constexpr uint8_t kSerialStringIndex = 3;

struct DeviceRead {
    ReadOutcome outcome = ReadOutcome::Nothing;
    std::vector<uint8_t> bytes;
};

class SimUsbDevice {
public:
    SimUsbDevice(uint32_t id, const ProbeSpec& spec);

    uint32_t Id() const { return id_; }
    const ProbeSpec& Spec() const { return spec_; }
    bool IsHid() const { return spec_.transport == ProbeTransport::Hid; }
    vusb::DeviceRecord Record() const;
    ProbeFirmware& Firmware() { return *firmware_; }

    // A HID output report (byte 0 the report id) or a bulk OUT transfer. `accepted` is the
    // number of bytes the device took.
    vusb::Status Write(std::span<const uint8_t> bytes, uint32_t& accepted);
    // One read of `asked` bytes: a HID input report without its report id, or a bulk IN transfer.
    DeviceRead Read(size_t asked, int32_t timeoutMs);

    // Set once the probe has left the bus (unplugged, restarted, or its leaveBus fault fired).
    bool HasLeft() const { return left_; }
    void Leave() { left_ = true; }
    // What comes back on the bus after this probe left, handed out once.
    std::shared_ptr<const ProbeSpec> TakeReturnAs() {
        if (!left_ || returned_)
            return nullptr;
        returned_ = true;
        return returnAs_;
    }

    // A device that came back after a restart may stay out of this many listings first.
    void HideForListings(uint32_t listings) { hiddenListings_ = listings; }
    uint32_t ReturnAfterListings() const { return returnAfterListings_; }
    // True (and one listing fewer to wait) while the device is still hidden.
    bool SkipThisListing() {
        if (hiddenListings_ == 0)
            return false;
        --hiddenListings_;
        return true;
    }

    // What the user's power-up with the key held brings once the probe (0xD9) or its bootloader
    // (0x19) was armed, handed out once; none when it was not armed or has nothing to bring.
    std::shared_ptr<const ProbeSpec> TakeKeyPowerUp();

    // The bootloader behind this device, when it is one (tests read its state).
    BootloaderModel* Bootloader() { return bootloader_.get(); }

    uint32_t ReadCount() const { return readCount_; }
    // Requests written but not yet taken by the firmware (its buffers hold unread replies).
    size_t HeldRequests() const { return held_.size(); }
    // From now on each reply becomes readable at the time `timing` gives it (reply_timing.h);
    // without one (the default) every reply is readable at once.
    void TimeReplies(std::unique_ptr<ReplyTiming> timing) { timing_ = std::move(timing); }
    // Test control: the next reads return these outcomes (a waiting reply stays waiting).
    void ForceNextReads(std::vector<ReadOutcome> outcomes) {
        forced_.assign(outcomes.begin(), outcomes.end());
    }
    // Test control: called with the read's number (1-based) as each read begins, on the thread
    // that serves the bus (e.g. to send a stop request while the host waits).
    void OnRead(std::function<void(uint32_t)> hook) { readHook_ = std::move(hook); }

private:
    struct Reply {
        std::vector<uint8_t> bytes;
        double readableAtUs = 0;  // on the timed clock; 0 without one
    };
    struct Pending {
        Reply reply;
        uint32_t emptyLeft;
        ReadOutcome emptyAs;
    };

    const ReplyDelay* DelayFor(uint8_t command, uint32_t nthOfCommand) const;

    vusb::Status WriteToBootloader(std::span<const uint8_t> bytes, uint32_t& accepted);
    // Runs one request through the firmware and queues its reply.
    vusb::Status Run(std::span<const uint8_t> request);
    // Runs the waiting requests while the firmware has room for their replies.
    void RunHeld();
    size_t RepliesUnread() const;

    uint32_t id_;
    ProbeSpec spec_;
    std::unique_ptr<BootloaderModel> bootloader_;
    uint32_t hiddenListings_ = 0;
    uint32_t returnAfterListings_ = 0;
    std::unique_ptr<ProbeFirmware> firmware_;
    std::deque<Reply> ready_;
    std::deque<std::vector<uint8_t>> held_;  // written, not yet read by the firmware
    std::optional<Pending> pending_;
    uint32_t readCount_ = 0;
    uint32_t requestCount_ = 0;
    std::map<uint8_t, uint32_t> commandCounts_;
    bool left_ = false;
    bool returned_ = false;
    std::shared_ptr<const ProbeSpec> returnAs_;  // what appears on the bus once it left
    std::deque<ReadOutcome> forced_;
    std::unique_ptr<ReplyTiming> timing_;
    std::function<void(uint32_t)> readHook_;
};

}  // namespace qz::sim
